// The modem's answers as the connection and the port search read them: the
// answer words, the text gathered since a command (bounded), the status
// prefix that a failed dialling attempt leaves, and the profile's phone
// number made safe to dial. No I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::net {

// The answer words, in the order they are looked for.
inline constexpr const char* kModemAnswers[] = {"OK",   "CONNECT",   "NO CARRIER", "ERROR",
                                                "BUSY", "NO ANSWER", "NO DIAL",    "RING"};

// Where a word was found in the gathered text.
struct ModemAnswer {
    std::string word; // empty: none found
    size_t end = 0;   // just past the word, in the gathered text
};

// CheckModemResponse: the first word of the list (in the list's order) that
// occurs anywhere in `text`, without regard to case; empty when none does.
ModemAnswer checkModemResponse(std::string_view text);

// The text that came since the last command. It is searched whole (the
// modem's echo of the command included), so a word split over two reads is
// found once both are in. Only its tail is kept once it grows past
// kGatherLimit: a word is looked for after every read, so a word that was
// whole before the cut would have been found already, and the tail is long
// enough for one that the cut would split.
class ModemAnswerText {
public:
    static constexpr size_t kGatherLimit = 4096;
    static constexpr size_t kTailKept = 16; // longer than the longest word

    // Adds a read and looks for a word; what followed a word found is
    // text().substr(answer.end).
    ModemAnswer add(std::string_view bytes);
    void clear() { text_.clear(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// What a dialling attempt's answer makes of the status prefix; the prefix
// as it was for "OK", "CONNECT" and no answer.
std::string dialPrefixAfter(const std::string& answer, const std::string& prefix);

// The profile's number without carriage returns and line feeds, which would
// end the dial command early and send the rest as a command of its own.
std::string cleanPhoneNumber(std::string_view phone);

// After "CONNECT" the modem finishes its answer line (the speed, the
// protocol, the line end); the host's bytes come after it. This drops the
// rest of that line, across reads, and hands back what follows it. Past
// kLimit dropped bytes it stops dropping: no line end is coming, and what
// comes is the host's.
class ConnectLineEnd {
public:
    static constexpr size_t kLimit = 256;

    // The part of `bytes` that belongs to the host.
    std::string take(std::string_view bytes);
    bool done() const { return state_ == State::done; }

private:
    enum class State { inLine, afterCr, done };
    State state_ = State::inLine;
    size_t dropped_ = 0;
};

} // namespace zel::net
