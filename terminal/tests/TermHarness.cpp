/*
 * Builds the fixture used by the terminal tests. A recording parent and a clsTerminal are made,
 * with a window factory that creates headless windows and records each one. The terminal is then
 * set up in the host's order and wrapped in a session driver, so fed bytes pass through the host's
 * receive path. Screen queries read the current window and throw when there is none.
 */
#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

#include "testsupport/ByteNotation.h"
#include "testsupport/CoreSession.h"
#include "testsupport/ManualClock.h"

namespace termtest {

namespace {

// The program's session on a manual clock, holding the terminal as plug-in
// 1: NUL bytes dropped, the terminal's registered patterns and the built-in
// host commands recognised, every other byte handed to the terminal's
// ReceiveData, in order, and the receive timer's tick giving up a stale
// partial match.
class HostStreamDriver final : public StreamDriver {
public:
    // The session adopts the terminal as its only plug-in, which the expectation checks.
    explicit HostStreamDriver(zel::term::clsTerminal& t) : core_(clock_, {zeltest::adopted(&t)}) {
        EXPECT_EQ(core_->plugins().count(), 1);
    }

    void Feed(const std::string& bytes) override { core_.chunk(bytes); }
    // Three receive timeouts pass, so the timer gives up any held partial match.
    void GiveUpPartialMatch() override { clock_.advance(3 * zel::ReceivePath::kTimeoutMs); }
    std::string HeldBytes() override { return std::string(core_.heldBytes()); }

private:
    zeltest::ManualClock clock_;
    zeltest::CoreSession core_;
};

} // namespace

std::string Bytes(const std::string& text) {
    return zeltest::notationBytes(text);
}

TermHarness::TermHarness()
    : parent_(zel::makeObject<FakeParent>()),
      term_(zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory([this] {
          auto w = std::make_unique<zel::term::HeadlessTerminalWindow>();
          created_.push_back(w.get());
          return w;
      }))) {
    zel::IClientParent* p = parent_.get();
    EXPECT_EQ(term_->SetClientParent(&p), zel::kOk);
    EXPECT_EQ(term_->InitializeClass(), zel::kOk);
    EXPECT_EQ(term_->OnConnection(), zel::kOk);
    driver_ = std::make_unique<HostStreamDriver>(*term_.get());
}

TermHarness::~TermHarness() {
    // The driver's session is released before DestroyClass runs on the terminal it holds.
    driver_.reset();
    term_->DestroyClass();
}

void TermHarness::Feed(const std::string& bytes) {
    driver_->Feed(bytes);
}

void TermHarness::GiveUpPartialMatch() {
    driver_->GiveUpPartialMatch();
}

std::string TermHarness::HeldBytes() const {
    return driver_->HeldBytes();
}

zel::term::HeadlessTerminalWindow& TermHarness::Window() {
    // The cast gives null when there is no current window or it is not headless.
    auto* w = dynamic_cast<zel::term::HeadlessTerminalWindow*>(term_->CurrentWindow());
    if (!w)
        throw std::runtime_error("no current window");
    return *w;
}

zel::term::HeadlessTerminalWindow& TermHarness::WindowAt(int place) {
    auto* w = dynamic_cast<zel::term::HeadlessTerminalWindow*>(term_->WindowAt(place));
    if (!w)
        throw std::runtime_error("no window in that place");
    return *w;
}

std::string TermHarness::Row(int row) {
    const zel::term::ScreenModel& s = Screen();
    std::string text;
    for (int c = 0; c < s.CharsPerLine(); ++c) {
        const uint8_t b = s.CharAt(c, row);
        text += b == 0 ? '.' : static_cast<char>(b);
    }
    // For "AB  ", find_last_not_of gives 1, so the text becomes "AB". For a row of only blanks,
    // npos + 1 wraps to 0 and the row becomes "".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> TermHarness::Rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < Screen().LinesPerPage(); ++r)
        rows.push_back(Row(r));
    return rows;
}

std::string TermHarness::Cursor() {
    return std::to_string(Screen().CursorX()) + "," + std::to_string(Screen().CursorY());
}

int TermHarness::CommandCount(const std::string& command) const {
    int n = 0;
    for (const auto& c : parent_->commands)
        n += c == command ? 1 : 0;
    return n;
}

} // namespace termtest
