/*
 * Turns bytes into the log's printable form and writes the session log through a slot of the
 * shared file table. Received bytes collect in held_ and go out in one PrintLine on flush. Every
 * other record flushes them first, so the file keeps the order in which things happened. Switching
 * on deletes and reopens the file, switching off flushes and closes it, and the menu actions build
 * on setLoggingOn.
 */
#include "host/core/SessionLog.h"

#include "platform/desktop/DesktopOpener.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

// Bytes 32 to 127 go in as themselves; any other byte becomes its decimal value in angle brackets,
// so 10 gives "<10>" and 255 gives "<255>".
void AppendLogForm(std::string& out, uint8_t byte) {
    if (byte >= 32 && byte <= 127) {
        out += static_cast<char>(byte);
        return;
    }
    out += '<';
    out += std::to_string(byte);
    out += '>';
}

std::string LogForm(std::string_view bytes) {
    std::string out;
    // Only a lower bound: an escaped byte takes three to five characters instead of one.
    out.reserve(bytes.size());
    for (char c : bytes)
        AppendLogForm(out, static_cast<uint8_t>(c));
    return out;
}

namespace {

std::string LogPathIn(const std::string& baseFolder) {
    return baseFolder.empty() ? SessionLog::kFileName : baseFolder + "/" + SessionLog::kFileName;
}

} // namespace

SessionLog::SessionLog(const std::string& baseFolder, FileIO::FileTable& files)
    : files_(files), path_(LogPathIn(baseFolder)) {}

void SessionLog::setBaseFolder(const std::string& baseFolder) {
    path_ = LogPathIn(baseFolder);
}

SessionLog::~SessionLog() {
    flush();
}

std::string SessionLog::setLoggingOn(bool on) {
    // Held bytes are written under the old state first, into the file that is about to close.
    flush();
    on_ = on;
    closeSlot();
    if (!on)
        return {};
    // A new log every time: the old one goes, missing or not.
    ::unlink(path_.c_str());
    int slot = files_.OpenFile(path_, "RW");
    if (slot >= 1) {
        slot_ = slot;
        return {};
    }
    // Without a file nothing could be recorded; say so rather than show
    // logging as on.
    std::string why = std::strerror(errno);
    on_ = false;
    return "The session log could not be created:\n" + path_ + "\n" + why;
}

void SessionLog::closeSlot() {
    if (slot_ >= 1)
        files_.CloseFile(slot_);
    slot_ = 0;
}

void SessionLog::logReceived(uint8_t ch, bool bIgnoreLogging) {
    if (!on_ || bIgnoreLogging || ch == 0)
        return;
    AppendLogForm(held_, ch);
    // For printable bytes a 100000-byte chunk goes out as 65536 characters here, then the other
    // 34464 when the chunk ends.
    if (held_.size() >= kHeldLimit)
        flush();
}

void SessionLog::flush() {
    if (held_.empty())
        return;
    // While logging is off, held bytes are dropped, not written.
    if (on_)
        files_.PrintLine(slot_, held_);
    held_.clear();
}

void SessionLog::logSent(std::string_view chunk) {
    if (!on_ || chunk.empty())
        return;
    // Received bytes held so far go before this record, so the file keeps the order of events; a
    // chunk of ESC and "A" is written as "[<27>A]".
    flush();
    std::string record;
    record.reserve(chunk.size() + 2);
    record += '[';
    record += LogForm(chunk);
    record += ']';
    files_.PrintLine(slot_, record);
}

void SessionLog::WriteLog(std::string_view msg) {
    if (!on_)
        return;
    flush();
    files_.PrintLine(slot_, msg);
}

SessionLog::MenuResult SessionLog::Logging() {
    std::string message = setLoggingOn(!on_);
    // checked follows on_ after the switch, so a failed start leaves the item unchecked.
    return {on_, message};
}

SessionLog::MenuResult SessionLog::RestLog() {
    // Switching off never returns a message, so only the second call's message is kept.
    setLoggingOn(false);
    std::string message = setLoggingOn(true);
    return {on_, message};
}

std::string SessionLog::EditLog(IDesktopOpener& opener,
                                std::function<void(const std::string&)> failedLater) {
    // The editor reads the file, so held bytes are written first.
    flush();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return "There is no session log to edit:\n" + path_;
    static_assert(std::string_view(kEditProgram) == kDocumentOpener);
    std::string why = openDocument(
        opener, path_, [failedLater = std::move(failedLater)](const std::string& text) {
            if (failedLater)
                failedLater("The session log could not be opened in an editor:\n" + text);
        });
    if (why.empty())
        return {};
    return "The session log could not be opened in an editor (" + std::string(kEditProgram) +
           "):\n" + why;
}

} // namespace zel
