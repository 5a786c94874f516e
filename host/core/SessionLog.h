// The session log zellog.txt in the base folder: an optional byte-level
// record of the traffic with the database host. While logging is on, the
// receive path records every received byte, the send path every chunk it
// sends, and plug-ins add their own texts through WriteLog.
//
// Record forms, written back to back with no line ends of their own:
//   received byte   32..127 as itself, any other as "<", its decimal value,
//                   ">" (27 as "<27>", 200 as "<200>"); byte 0 never
//   sent chunk      "[", each byte in the same form, "]"; nothing when empty
//   WriteLog text   as it is, byte for byte
//
// Nothing is held back for long: the bytes of one received chunk are
// written together when the chunk ends (or sooner, when the chunk is long
// or another record comes between), every other record at once, and
// everything before Edit Log opens the file or logging is switched off.
#pragma once

#include "shared/FileIO.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zel {

class IDesktopOpener;

// Appends the logged form of one byte ("A", "<27>").
void AppendLogForm(std::string& out, uint8_t byte);
// The logged form of a run of bytes.
std::string LogForm(std::string_view bytes);

class SessionLog {
public:
    static constexpr const char* kFileName = "zellog.txt";
    // The program that opens the log for Edit Log: the desktop's opener,
    // which starts the user's chosen editor for text files in a window.
    static constexpr const char* kEditProgram = "xdg-open";

    // The log lives in baseFolder; its file is written through files.
    explicit SessionLog(const std::string& baseFolder, FileIO::FileTable& files = FileIO::Table());
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;
    // Writes what is still held back; the file itself stays with the table
    // (closed by CloseAllFiles at shutdown).
    ~SessionLog();

    const std::string& path() const { return path_; }
    // The folder of the log from the next time logging is switched on.
    void setBaseFolder(const std::string& baseFolder);

    bool LoggingOn() const { return on_; }
    // The same as a flag that stays in place for the log's lifetime, for a
    // reader that looks at it per byte.
    const bool* loggingFlag() const { return &on_; }
    // On: deletes the log file and starts a new empty one (mode 0600).
    // Off: writes what is held back and closes the file, which stays on disk.
    // Returns a message for the user when the file could not be created;
    // logging then stays off. Empty otherwise.
    std::string setLoggingOn(bool on);

    // A byte of the host's stream, from the receive path. bIgnoreLogging is
    // set for held bytes that the matcher feeds again: they were logged when
    // they arrived. Byte 0 is never logged.
    void logReceived(uint8_t ch, bool bIgnoreLogging = false);
    // The received chunk is over: its bytes reach the file now.
    void endReceivedChunk() { flush(); }
    // A chunk that the send path sends (or drops while not connected).
    void logSent(std::string_view chunk);
    // A plug-in's text, written as it is while logging is on.
    void WriteLog(std::string_view msg);

    // Writes the received bytes held back so far.
    void flush();

    // What a File-menu item leaves: whether "Logging" is checked, and a
    // message for the user when something failed (empty otherwise).
    struct MenuResult {
        bool checked = false;
        std::string message;
    };
    // "Logging": switches logging to the opposite.
    MenuResult Logging();
    // "Rest Log": off and on again, whatever it was: a new empty log.
    MenuResult RestLog();
    // "Edit Log": opens the log in the user's editor; logging stays as it is.
    // Returns a message when that could not be done, else empty; when the
    // editor's opener fails after it has started, `failedLater` gets the
    // message then.
    std::string EditLog(IDesktopOpener& opener,
                        std::function<void(const std::string&)> failedLater = {});

private:
    void closeSlot();

    // Received bytes held back within one chunk stay below this size.
    static constexpr size_t kHeldLimit = 64 * 1024;

    FileIO::FileTable& files_;
    std::string path_;
    bool on_ = false;
    int slot_ = 0; // 0 while closed
    std::string held_;
};

} // namespace zel
