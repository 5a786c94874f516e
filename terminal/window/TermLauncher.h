// Starting what a Knowledge Base or Remote menu entry names: a program with
// its arguments, a document or a web address.
//
// A command line is split as Windows splits one (blanks separate, double
// quotes group). A program named with a drive letter or "\" is a host path
// and is mapped onto a local folder; any other is looked up on PATH. A
// program named with its folder starts in that folder, one named alone in
// the current folder of the process; always as program plus argument
// vector, never through a shell. A target that is not an executable (a document, a web address)
// goes to the desktop opener as one argument; when the opener fails after
// it has started, the caller is told with the target.
//
// Command lines and addresses come as the host's bytes (Windows-1252); what
// is started, and the texts of the errors raised, are UTF-8.
#pragma once

#include "platform/desktop/DesktopOpener.h"

#include <functional>
#include <string>
#include <vector>

namespace zel::termlaunch {

// The real starting of processes; tests put a double in its place.
class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Starts program detached with args in folder dir (all UTF-8). Returns
    // an empty text when it was started, otherwise why not.
    virtual std::string start(const std::string& program, const std::vector<std::string>& args,
                              const std::string& dir) = 0;
};

// Starts through QProcess::startDetached.
class QtProcessStarter : public IProcessStarter {
public:
    std::string start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir) override;
};

// The desktop's opener of documents and addresses.
constexpr const char* kDesktopOpener = zel::kDocumentOpener;
// The error number a failing desktop opener is reported with, whether it
// could not be started or failed later ("File not found").
constexpr int kOpenerErrorNumber = 53;

// The words of a command line: blanks separate, double quotes group (the
// quotes themselves are dropped), "\"" inside quotes stands for a quote.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Whether a Knowledge Base address may be opened: http and https only.
bool IsWebAddress(const std::string& address);

class Launcher {
public:
    // Told later, from the event loop, when the desktop's opener started on
    // a document or address has failed: the sentence that says so.
    using OpenerFailed = std::function<void(const std::string& text)>;

    // starter: programs; opener: documents and addresses. iniFile:
    // term.ini, whose "Drives" section maps host paths.
    Launcher(IProcessStarter& starter, zel::IDesktopOpener& opener, std::string iniFile,
             OpenerFailed openerFailed = {})
        : starter_(starter), opener_(opener), iniFile_(std::move(iniFile)),
          openerFailed_(std::move(openerFailed)) {}

    // Starts a Remote entry's command line. Raises zel::ZelError with the
    // reason when nothing could be started.
    void LaunchCommand(const std::string& commandLine);

    // Opens a Knowledge Base address in the desktop's browser. Raises
    // zel::ZelError for an address that is not http or https (never run)
    // or when the opener cannot be started.
    void OpenAddress(const std::string& hostAddress);

private:
    std::string Resolve(const std::string& program) const;
    void OpenWithDesktop(const std::string& target);

    IProcessStarter& starter_;
    zel::IDesktopOpener& opener_;
    std::string iniFile_;
    OpenerFailed openerFailed_;
};

} // namespace zel::termlaunch
