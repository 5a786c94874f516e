// Starting another program for the user (the editor for the session log,
// the user's spreadsheet program on a workbook, a viewer for a PDF, a
// browser for a web address), always as a program name and an argument
// vector, never through a shell, so a path with blanks, quotes or shell
// characters stays one argument.
//
// The desktop's opener is followed: it may start and then fail (no program
// for the file's type, a viewer that cannot show it), and the user must
// learn of that with the file's path, so that they can open it themselves.
// Its end is read from the event loop; nothing waits for it.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace zel {

// How a followed program ended when it did not end well.
struct ProgramFailure {
    int status = 0; // its exit status (above 0), or 0 when a signal ended it
    int signal = 0; // the signal that ended it, or 0
};
using ProgramFailed = std::function<void(const ProgramFailure&)>;

class IDesktopOpener {
public:
    virtual ~IDesktopOpener() = default;
    // Starts the program detached from this one. Returns an empty text when
    // it was started, otherwise why it could not be.
    virtual std::string startDetached(const std::string& program,
                                      const std::vector<std::string>& args) = 0;
    // Starts the program as startDetached does and follows it: when it ends
    // with an exit status other than 0 or by a signal, `failed` is called
    // later from the event loop of the calling thread (exit status 0 says
    // nothing). A program still running when the opener goes away is left
    // running, no longer followed. Openers that cannot follow start the
    // program detached.
    virtual std::string startFollowed(const std::string& program,
                                      const std::vector<std::string>& args, ProgramFailed failed) {
        (void)failed;
        return startDetached(program, args);
    }
};

// Starts programs found on PATH, with standard input from /dev/null, in a
// session of their own (closing the terminal this program was started from
// does not end them). A followed program is this program's child, watched
// through a process descriptor on the event loop; where the system or the
// thread offers none, it is started detached instead.
class ProcessOpener : public IDesktopOpener {
public:
    ProcessOpener();
    ~ProcessOpener() override;
    ProcessOpener(const ProcessOpener&) = delete;
    ProcessOpener& operator=(const ProcessOpener&) = delete;

    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override;
    std::string startFollowed(const std::string& program, const std::vector<std::string>& args,
                              ProgramFailed failed) override;

    // Followed programs that have not ended yet (tests).
    size_t following() const { return follows_.size(); }

private:
    struct Follow;
    void ended(Follow* follow);
    void reapUnfollowed();

    std::list<std::unique_ptr<Follow>> follows_;
    // Children started but not followed (no descriptor was left to follow
    // them with): reaped once they have ended.
    std::vector<int> unfollowed_;
};

// The desktop's opener of documents: it starts the program the user chose
// for the file's type.
constexpr const char* kDocumentOpener = "xdg-open";

// Opens a local file (or a web address) with the program the desktop
// chooses for it: the opener with the target as its one argument. Returns
// an empty text when the opener was started, otherwise why not. When the
// opener ends badly later, `failed` gets the sentence that says so (see
// openerFailure).
std::string openDocument(IDesktopOpener& opener, const std::string& target,
                         std::function<void(const std::string&)> failed);

// What the user is told when the opener ended badly: the target, why and
// the opener's status; for a local file, that the file is still there.
std::string openerFailure(const std::string& target, const ProgramFailure& how);

} // namespace zel
