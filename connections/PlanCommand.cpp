/*
 * Builds the text of each file-access command from its word and arguments, and reads fields out of
 * a server reply line. A builder first checks the caller's ids, names and values with
 * argumentAllowed and returns kBadArgument with no text when one could break the command's
 * structure. Otherwise join assembles the text, and an attribute mark and a trailing part are
 * added where the command carries data. Each reply test goes through replyField and compares one
 * subvalue with a fixed word.
 */
#include "connections/PlanCommand.h"

#include "connections/PlanDynArray.h"

#include <initializer_list>

namespace zel::plan {

namespace {

// The command word, a VM, and the arguments separated by SVM.
std::string join(std::string_view word, std::initializer_list<std::string_view> args) {
    // Example: join("PICK READ", {"H1", "ID"}) gives PICK READ, a value mark, H1, a subvalue mark
    // and ID; a single argument adds no subvalue mark at all.
    std::string out(word);
    out += kVM;
    bool first = true;
    for (std::string_view arg : args) {
        if (!first)
            out += kSVM;
        out.append(arg);
        first = false;
    }
    return out;
}

Command refuse() {
    // The text is empty and the code is kBadArgument, so a caller must test the code before
    // sending anything.
    return {kBadArgument, {}};
}

// True only when every argument passes the Name rule; an empty argument passes, since it holds no
// forbidden character.
bool names(std::initializer_list<std::string_view> args, char delim) {
    for (std::string_view arg : args)
        if (!argumentAllowed(arg, ArgKind::Name, delim))
            return false;
    return true;
}

} // namespace

const char* planErrorText(int16_t code) {
    switch (code) {
    case kNotInitialised:
        return "[PLAN KX] Invalid PicLan PL_INIT setup.";
    case kInvalidServerName:
        return "[PLAN KX] Invalid server name.";
    case kServerNotFound:
        return "[PLAN KX] Server not found.";
    case kServerCapabilities:
        return "[PLAN KX] Server does not have the required capabilities.";
    case kCommandTimeout:
        return "[PLAN KX] Command timeout.";
    case kInvalidResponse:
        return "[PLAN KX] Invalid command response.";
    case kNegativeResponse:
        return "[PLAN KX] Negative command response.";
    case kBadHandle:
        return "[PLAN KX] Bad KX handle.";
    case kBadArgument:
        return "[PLAN KX] Invalid command argument.";
    default:
        // Any other code, 0 included, gets null, so a caller must test the result before using it
        // as text.
        return nullptr;
    }
}

bool argumentAllowed(std::string_view arg, ArgKind kind, char delim) {
    for (char c : arg) {
        // The delimiter is refused for every kind, so not even Data can end the command early.
        if (c == delim)
            return false;
        if (kind == ArgKind::Name && (c == kAM || c == kVM || c == kSVM))
            return false;
        if (kind == ArgKind::Value && c == kAM)
            return false;
    }
    return true;
}

Command cmdFileOpen(std::string_view acct, std::string_view file, char delim) {
    if (!names({acct, file}, delim))
        return refuse();
    return {0, join("PICK OPEN", {acct, file})};
}

Command cmdFileClose(std::string_view fileHandle) {
    return {0, join("PICK CLOSE", {fileHandle})};
}

Command cmdItem(std::string_view word, std::string_view fileHandle, std::string_view id,
                char delim) {
    // Only the id is checked; the handle is sent back as the server gave it.
    if (!names({id}, delim))
        return refuse();
    return {0, join(word, {fileHandle, id})};
}

Command cmdItemAttr(std::string_view word, std::string_view fileHandle, std::string_view id,
                    int16_t attr, char delim) {
    if (!names({id}, delim))
        return refuse();
    // The attribute number goes as decimal text, so attr 3 is sent as "3" and a negative number
    // keeps its minus sign.
    return {0, join(word, {fileHandle, id, std::to_string(attr)})};
}

Command cmdReleaseAll(std::string_view fileHandle) {
    return {0, join("PICK RELEASE ALL", {fileHandle})};
}

Command cmdWriteHead(std::string_view word, std::string_view fileHandle, std::string_view id,
                     char delim) {
    if (!names({id}, delim))
        return refuse();
    std::string text = join(word, {fileHandle, id});
    text += kAM;
    return {0, std::move(text)};
}

Command cmdWritev(std::string_view word, std::string_view fileHandle, std::string_view id,
                  int16_t attr, std::string_view value, char delim) {
    // The value follows the attribute mark as the last part, so it may hold value and subvalue
    // marks but no attribute mark.
    if (!names({id}, delim) || !argumentAllowed(value, ArgKind::Value, delim))
        return refuse();
    std::string text = join(word, {fileHandle, id, std::to_string(attr)});
    text += kAM;
    text.append(value);
    return {0, std::move(text)};
}

Command cmdSelectOpen(std::string_view fileHandle) {
    return {0, join("PICK SELECT", {fileHandle})};
}

Command cmdSelectClose(std::string_view selectHandle) {
    return {0, join("PICK CLOSE SELECT", {selectHandle})};
}

Command cmdReadNext(std::string_view selectHandle, int16_t count) {
    return {0, join("PICK READNEXT", {selectHandle, std::to_string(count)})};
}

Command cmdRpc(std::string_view name, std::string_view p1, std::string_view p2, char delim) {
    // p1 sits between two attribute marks and so may hold none itself, while p2 comes last and may
    // hold any mark but the delimiter.
    if (!names({name}, delim) || !argumentAllowed(p1, ArgKind::Value, delim) ||
        !argumentAllowed(p2, ArgKind::Data, delim))
        return refuse();
    std::string text = join("PICK RPC", {name});
    text += kAM;
    text.append(p1);
    text += kAM;
    text.append(p2);
    return {0, std::move(text)};
}

std::string replyField(std::string_view line, int32_t subvalue) {
    return DynExtract(line, 1, 2, subvalue);
}

bool replyOpened(std::string_view line) {
    return replyField(line, 1) == "1";
}

int16_t replyReadResult(std::string_view line, bool locking) {
    const std::string word = replyField(line, 2);
    // Only subvalue 2 is compared; LOCKED from a non-locking read gives 0, as does any word not
    // listed here.
    if (word == "NOT ON FILE")
        return 1;
    if (locking && word == "LOCKED")
        return 2;
    return 0;
}

int16_t replyWriteResult(std::string_view line) {
    // A write reply carries its word in subvalue 1, not in subvalue 2 as a read reply does.
    return replyField(line, 1) == "LOCKED" ? 2 : 0;
}

bool replyEndOfList(std::string_view line) {
    return replyField(line, 2) == "EOF";
}

} // namespace zel::plan
