// The file-access commands the PicLan client sends to the server process on
// a Pick host, and the tests it makes of their replies, as pure functions.
//
// A command is the command word, a value mark and its arguments separated
// by subvalue marks; some end with an attribute mark and a data part. The
// sender appends the driver's delimiter. A reply is a reply line,
// optionally an attribute mark and a data part, and the delimiter; its
// tests read the reply line as a dynamic array (value 2 of attribute 1).
//
// Arguments that would change a command's structure are refused before
// anything is sent (kBadArgument): ids, account, file and subroutine names
// hold no mark and no delimiter; a single-attribute value and a remote
// call's first parameter no attribute mark and no delimiter; item data and
// a remote call's data no delimiter. Handles come from the server and are
// sent back as it gave them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::plan {

// The client's own error codes.
inline constexpr int16_t kNotInitialised = -100;
inline constexpr int16_t kInvalidServerName = -101;
inline constexpr int16_t kServerNotFound = -102;
inline constexpr int16_t kServerCapabilities = -103;
inline constexpr int16_t kCommandTimeout = -104;
inline constexpr int16_t kInvalidResponse = -105;
inline constexpr int16_t kNegativeResponse = -106;
inline constexpr int16_t kBadHandle = -107;
// An argument that would change the structure of the command it goes into.
inline constexpr int16_t kBadArgument = -109;

// The fixed text of a client code, or null for any other code.
const char* planErrorText(int16_t code);

// What an argument may not hold.
enum class ArgKind {
    Name,  // no mark of any level, no delimiter
    Value, // no attribute mark, no delimiter
    Data,  // no delimiter
};
bool argumentAllowed(std::string_view arg, ArgKind kind, char delim);

// A command text (without the delimiter), or the code that refused it.
struct Command {
    int16_t code = 0;
    std::string text;
};

Command cmdFileOpen(std::string_view acct, std::string_view file, char delim);
Command cmdFileClose(std::string_view fileHandle);
// "PICK READ", "PICK READU", "PICK DELETE", "PICK RELEASE": handle and id.
Command cmdItem(std::string_view word, std::string_view fileHandle, std::string_view id,
                char delim);
// "PICK READV", "PICK READVU": handle, id and attribute number.
Command cmdItemAttr(std::string_view word, std::string_view fileHandle, std::string_view id,
                    int16_t attr, char delim);
Command cmdReleaseAll(std::string_view fileHandle);
// The head of a whole-item write up to its attribute mark; the item
// follows it, then the delimiter.
Command cmdWriteHead(std::string_view word, std::string_view fileHandle, std::string_view id,
                     char delim);
// "PICK WRITEV", "PICK WRITEVU": the whole command with its value.
Command cmdWritev(std::string_view word, std::string_view fileHandle, std::string_view id,
                  int16_t attr, std::string_view value, char delim);
Command cmdSelectOpen(std::string_view fileHandle);
Command cmdSelectClose(std::string_view selectHandle);
Command cmdReadNext(std::string_view selectHandle, int16_t count);
Command cmdRpc(std::string_view name, std::string_view p1, std::string_view p2, char delim);

// Subvalue n of value 2 of attribute 1 of the reply line.
std::string replyField(std::string_view line, int32_t subvalue);
// "PICK OPEN" and "PICK SELECT": the server said yes.
bool replyOpened(std::string_view line);
// Reads: 1 not on file, 2 locked (the locking reads only), else 0.
int16_t replyReadResult(std::string_view line, bool locking);
// Lock-keeping writes: 2 locked, else 0.
int16_t replyWriteResult(std::string_view line);
// "PICK READNEXT": the list is at its end.
bool replyEndOfList(std::string_view line);

} // namespace zel::plan
