#include "TermHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace termtest {

namespace {

// A stand-in for the host's escape matcher, for streams of whole
// sequences: at each position the plug-in's patterns are tried in
// registration order and the first that matches takes its bytes; a byte
// that starts no match goes to ReceiveData. Runs end where the literal
// after them appears ("{N}" and "{A}" also at the first byte outside their
// class, and need one byte); a class at the end of a pattern takes one byte.
class PatternStreamDriver final : public StreamDriver {
public:
    explicit PatternStreamDriver(term::clsTerminal& t) : term_(t) {
        int16_t count = 0;
        term_.get_EscTreeCount(&count);
        for (int16_t i = 1; i <= count; ++i) {
            std::string pattern;
            term_.get_EscTreeString(i, &pattern);
            for (auto& toks : Compile(pattern))
                patterns_.push_back(Compiled{i, std::move(toks)});
        }
    }

    void Feed(const std::string& bytes) override {
        size_t p = 0;
        while (p < bytes.size()) {
            if (bytes[p] == 0) {
                ++p;
                continue;
            }
            // The pattern that completes first wins, as a matcher that
            // follows every reading at once reports the first leaf reached.
            long bestEnd = -1;
            int16_t bestIndex = 0;
            zel::EscArgs bestArgs;
            for (const auto& c : patterns_) {
                zel::EscArgs args(1);
                const long end = MatchAt(c.toks, 0, bytes, p, args);
                if (end >= 0 && (bestEnd < 0 || end < bestEnd)) {
                    bestEnd = end;
                    bestIndex = c.index;
                    bestArgs = std::move(args);
                }
            }
            const bool matched = bestEnd >= 0;
            if (matched) {
                int32_t result = -1;
                term_.EscTreeProcess(bestIndex, &bestArgs, &result);
                EXPECT_EQ(result, 0);
                p = static_cast<size_t>(bestEnd);
            }
            if (!matched)
                term_.ReceiveData(static_cast<uint8_t>(bytes[p++]));
        }
    }

private:
    struct Tok {
        int type; // 0 literal, 1 digits, 2 letters, 3 any
        uint8_t ch;
    };
    struct Compiled {
        int16_t index;
        std::vector<Tok> toks;
    };

    static std::vector<std::vector<Tok>> Compile(const std::string& s) {
        std::vector<std::vector<Tok>> out(1);
        for (size_t i = 0; i < s.size();) {
            if (s[i] == '<' || s[i] == '{') {
                const char close = s[i] == '<' ? '>' : '}';
                const size_t e = s.find(close, i);
                std::string word = s.substr(i + 1, e - i - 1);
                for (auto& ch : word)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                const bool angle = s[i] == '<';
                i = e + 1;
                if (angle && word == "TERM") {
                    std::vector<std::vector<Tok>> more;
                    for (uint8_t b : {8, 13, 10})
                        for (auto v : out) {
                            v.push_back(Tok{0, b});
                            more.push_back(std::move(v));
                        }
                    out = std::move(more);
                    continue;
                }
                Tok t{0, 0};
                if (angle)
                    t.ch = word == "ESC" ? 27 : static_cast<uint8_t>(std::atoi(word.c_str()));
                else
                    t.type = word == "N" ? 1 : word == "A" ? 2 : 3;
                for (auto& v : out)
                    v.push_back(t);
            } else {
                for (auto& v : out)
                    v.push_back(Tok{0, static_cast<uint8_t>(s[i])});
                ++i;
            }
        }
        return out;
    }

    static bool InClass(int type, uint8_t b) {
        if (type == 1)
            return b >= '0' && b <= '9';
        if (type == 2)
            return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        return true;
    }

    static long MatchAt(const std::vector<Tok>& toks, size_t ti, const std::string& in, size_t p,
                        zel::EscArgs& args) {
        if (ti == toks.size())
            return static_cast<long>(p);
        const Tok& t = toks[ti];
        if (t.type == 0) {
            if (p < in.size() && static_cast<uint8_t>(in[p]) == t.ch)
                return MatchAt(toks, ti + 1, in, p + 1, args);
            return -1;
        }
        if (ti + 1 == toks.size()) {
            if (p < in.size() && InClass(t.type, static_cast<uint8_t>(in[p]))) {
                args.push_back(in.substr(p, 1));
                return static_cast<long>(p + 1);
            }
            return -1;
        }
        const uint8_t stop = toks[ti + 1].ch;
        size_t q = p;
        while (q < in.size() && static_cast<uint8_t>(in[q]) != stop &&
               InClass(t.type, static_cast<uint8_t>(in[q])))
            ++q;
        if (t.type != 3 && q == p)
            return -1;
        args.push_back(in.substr(p, q - p));
        return MatchAt(toks, ti + 1, in, q, args);
    }

    term::clsTerminal& term_;
    std::vector<Compiled> patterns_;
};

} // namespace

std::string Bytes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t e = text[i] == '<' ? text.find('>', i) : std::string::npos;
        if (e == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string word = text.substr(i + 1, e - i - 1);
        out += word == "ESC" ? char(27) : static_cast<char>(std::atoi(word.c_str()));
        i = e + 1;
    }
    return out;
}

TermHarness::TermHarness()
    : parent_(zel::makeObject<FakeParent>()),
      term_(zel::makeObject<term::clsTerminal>(term::TerminalWindowFactory([this] {
          auto w = std::make_unique<term::HeadlessTerminalWindow>();
          created_.push_back(w.get());
          return w;
      }))) {
    zel::IClientParent* p = parent_.get();
    EXPECT_EQ(term_->SetClientParent(&p), zel::kOk);
    EXPECT_EQ(term_->InitializeClass(), zel::kOk);
    EXPECT_EQ(term_->OnConnection(), zel::kOk);
    driver_ = std::make_unique<PatternStreamDriver>(*term_.get());
}

TermHarness::~TermHarness() {
    driver_.reset();
    term_->DestroyClass();
}

void TermHarness::Feed(const std::string& bytes) {
    term_->ReceiveStart();
    driver_->Feed(bytes);
    term_->ReceiveEnd();
}

term::HeadlessTerminalWindow& TermHarness::Window() {
    auto* w = dynamic_cast<term::HeadlessTerminalWindow*>(term_->CurrentWindow());
    if (!w)
        throw std::runtime_error("no current window");
    return *w;
}

term::HeadlessTerminalWindow& TermHarness::WindowAt(int place) {
    auto* w = dynamic_cast<term::HeadlessTerminalWindow*>(term_->WindowAt(place));
    if (!w)
        throw std::runtime_error("no window in that place");
    return *w;
}

std::string TermHarness::Row(int row) {
    const term::ScreenModel& s = Screen();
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
