#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

#include "host/core/ReceivePath.h"
#include "testsupport/ByteNotation.h"

namespace termtest {

namespace {

// The host's receive path with its escape trees and matcher, holding the
// terminal as plug-in 1: NUL bytes dropped, the terminal's registered
// patterns and the built-in host commands recognised, every other byte
// handed to the terminal's ReceiveData, in order.
class HostStreamDriver final : public StreamDriver, private zel::ReceiveServices {
public:
    explicit HostStreamDriver(zel::term::clsTerminal& t) : path_(table_, *this) {
        const int i = table_.add(zel::ZelPtr<zel::IClientMain>(&t));
        EXPECT_EQ(i, 1);
        t.get_ClientReceive(table_.at(i).receiver.put());
        const auto issues = path_.BuildEscTrees();
        EXPECT_TRUE(issues.empty());
        path_.ResetEscMatch(true);
    }
    ~HostStreamDriver() override {
        path_.DestroyEscTrees();
        table_.releaseAll();
    }

    void Feed(const std::string& bytes) override { path_.receiveChunk(bytes); }
    void GiveUpPartialMatch() override {
        now_ += 3 * zel::ReceivePath::kTimeoutMs;
        path_.receiveTimerTick();
    }
    std::string HeldBytes() const override { return std::string(path_.heldBytes()); }

private:
    void sendTermData(std::string& sData) override { sent_.push_back(sData); }
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return now_; }

    zel::PluginTable table_;
    zel::ReceivePath path_;
    std::vector<std::string> sent_;
    int64_t now_ = 1000;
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
