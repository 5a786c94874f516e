// Starting another program for the user (the editor for the session log,
// the user's spreadsheet program on a workbook), always as a program name
// and an argument vector, never through a shell, so a path with blanks,
// quotes or shell characters stays one argument.
#pragma once

#include <string>
#include <vector>

namespace zel {

class IDesktopOpener {
public:
    virtual ~IDesktopOpener() = default;
    // Starts the program detached from this one. Returns an empty text when
    // it was started, otherwise why it could not be.
    virtual std::string startDetached(const std::string& program,
                                      const std::vector<std::string>& args) = 0;
};

// Starts programs through QProcess, found on PATH.
class ProcessOpener : public IDesktopOpener {
public:
    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override;
};

// The desktop's opener of documents: it starts the program the user chose
// for the file's type.
constexpr const char* kDocumentOpener = "xdg-open";

// Opens a local file with the program the desktop chooses for it: the
// opener with the path as its one argument. Empty when it was started,
// otherwise why not.
std::string openDocument(IDesktopOpener& opener, const std::string& path);

} // namespace zel
