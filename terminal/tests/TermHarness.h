// Test fixture for the terminal plug-in: a clsTerminal with headless
// windows and a recording host, fed with byte streams through the host's
// receive path and escape matcher, and dumps of the current screen for
// table tests.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/clsTerminal.h"
#include "testsupport/RecordingParent.h"

#include <string>
#include <vector>

namespace termtest {

// The host's services as a recorder.
using FakeParent = zeltest::RecordingParent;

// Turns a byte stream into the plug-in's calls: every byte that no
// registered pattern claims goes to ReceiveData, a recognised pattern to
// EscTreeProcess with its captured arguments.
class StreamDriver {
public:
    virtual ~StreamDriver() = default;
    // One received chunk.
    virtual void Feed(const std::string& bytes) = 0;
    // Time passes without bytes: a partial match is given up.
    virtual void GiveUpPartialMatch() = 0;
    // Bytes held by a partial match.
    virtual std::string HeldBytes() = 0;
};

class TermHarness {
public:
    // Created, given its parent, initialised and connected, as the host does.
    TermHarness();
    ~TermHarness();

    // Feeds bytes as one received chunk through the host's receive path.
    void Feed(const std::string& bytes);
    void GiveUpPartialMatch();
    std::string HeldBytes() const;

    zel::term::clsTerminal& Term() { return *term_.get(); }
    FakeParent& Parent() { return *parent_.get(); }
    zel::term::HeadlessTerminalWindow& Window(); // the current window
    zel::term::HeadlessTerminalWindow& WindowAt(int place);
    const zel::term::ScreenModel& Screen() { return Window().Screen(); }
    int WindowsCreated() const { return static_cast<int>(created_.size()); }

    // Row text of the current screen: CharsPerLine cells, an empty cell
    // (byte 0) as ".", trailing blanks removed.
    std::string Row(int row);
    std::vector<std::string> Rows();
    // "x,y" of the cursor.
    std::string Cursor();
    // How many times the command was sent to the host.
    int CommandCount(const std::string& command) const;

private:
    zel::ZelPtr<FakeParent> parent_;
    zel::ZelPtr<zel::term::clsTerminal> term_;
    std::vector<zel::term::HeadlessTerminalWindow*> created_;
    std::unique_ptr<StreamDriver> driver_;
};

// Byte streams in the tables are written like the patterns: "<ESC>" is
// byte 27, "<" with a decimal number and ">" that byte ("<60>" is "<"
// itself), every other character its own byte.
std::string Bytes(const std::string& text);

} // namespace termtest
