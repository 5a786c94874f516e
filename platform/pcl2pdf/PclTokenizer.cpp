/*
 * Reads the input one token per call of next: a byte other than ESC is Text or Control, ESC with a
 * byte outside '!' to '/' is a TwoChar token, and ESC with a parameter character opens a sequence.
 * While inSequence_ is set, each later call returns one more command of that sequence, reusing the
 * parameter and group kept in member state. command parses a value, takes its letter, then steps
 * over any announced data block, macro definition, HP-GL/2 section or job-language lines, so the
 * next call starts after them.
 */
#include "platform/pcl2pdf/PclTokenizer.h"

#include <algorithm>

namespace zel::pcl {

namespace {

constexpr uint8_t kEsc = 27;

bool isParameterChar(uint8_t c) {
    return c >= '!' && c <= '/';
}
bool isGroupChar(uint8_t c) {
    return c >= '`' && c <= '~';
}
bool isTerminator(uint8_t c) {
    return c >= '@' && c <= '^';
}
// Same range as group characters: a lower-case letter after a value keeps the sequence open for
// another command.
bool isContinuation(uint8_t c) {
    return c >= '`' && c <= '~';
}
bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool Tokenizer::next(Token& out) {
    if (pos_ >= in_.size())
        return false;
    out = Token{};
    out.offset = pos_;
    if (inSequence_)
        return command(out);
    const uint8_t b = uint8_t(in_[pos_]);
    if (b != kEsc) {
        out.kind = b < 32 || b == 127 ? Token::Control : Token::Text;
        out.byte = b;
        out.length = 1;
        ++pos_;
        return true;
    }
    if (pos_ + 1 >= in_.size() || uint8_t(in_[pos_ + 1]) < '!') {
        // A lone escape: nothing follows that could make a command of it.
        out.kind = Token::Skipped;
        out.length = 1;
        ++pos_;
        return true;
    }
    const uint8_t c = uint8_t(in_[pos_ + 1]);
    if (!isParameterChar(c)) {
        out.kind = Token::TwoChar;
        out.byte = c;
        out.length = 2;
        pos_ += 2;
        return true;
    }
    seqStart_ = pos_;
    seqParameter_ = char(c);
    seqGroup_ = 0;
    pos_ += 2;
    // After ESC% no group character is taken, so that byte is left for the value or the closing
    // letter.
    if (pos_ < in_.size() && isGroupChar(uint8_t(in_[pos_])) && c != '%') {
        seqGroup_ = in_[pos_];
        ++pos_;
    }
    inSequence_ = true;
    out.offset = seqStart_;
    return command(out);
}

bool Tokenizer::parseValue(size_t& pos, Token& t) const {
    size_t p = pos;
    bool any = false;
    if (p < in_.size() && (in_[p] == '+' || in_[p] == '-')) {
        t.relative = true;
        ++p;
    }
    double v = 0;
    while (p < in_.size() && isDigit(uint8_t(in_[p]))) {
        // The clamp stops a long digit run from growing without bound: "99999999999" stops at 1e9.
        v = std::min(v * 10 + (in_[p] - '0'), 1e9);
        ++p;
        any = true;
    }
    if (p < in_.size() && in_[p] == '.') {
        ++p;
        double scale = 0.1;
        while (p < in_.size() && isDigit(uint8_t(in_[p]))) {
            v += (in_[p] - '0') * scale;
            scale /= 10;
            ++p;
            any = true;
        }
    }
    t.hasValue = any;
    // The sign is read from the first byte at pos: "-12.5" gives -12.5, while "+3" gives 3 with
    // relative set.
    t.value = (t.relative && in_[pos] == '-') ? -v : v;
    pos = p;
    return any;
}

bool Tokenizer::command(Token& out) {
    out.kind = Token::Command;
    out.parameter = seqParameter_;
    out.group = seqGroup_;
    size_t p = pos_;
    parseValue(p, out);
    if (p >= in_.size() || !(isTerminator(uint8_t(in_[p])) || isContinuation(uint8_t(in_[p])))) {
        // This holds only on a call that continues a sequence (offset was set to pos_) where no
        // value was read: the previous lower-case letter was the last command.
        if (p == pos_ && out.offset == pos_ && pos_ != seqStart_) {
            // A sequence closed by a lower-case letter ends where the next
            // value would have begun; the byte there is read afresh.
            inSequence_ = false;
            return next(out);
        }
        // A sequence broken off: what was read of it is dropped.
        inSequence_ = false;
        out.kind = Token::Skipped;
        out.length = p - out.offset;
        pos_ = p;
        if (out.length == 0) { // never stand still
            out.length = 1;
            ++pos_;
        }
        return true;
    }
    const uint8_t letter = uint8_t(in_[p]);
    const bool ends = isTerminator(letter);
    // A lower-case letter is upper-cased by subtracting 32: 'd' (100) becomes 'D' (68).
    out.terminator = char(ends ? letter : letter - 32);
    ++p;
    if (ends)
        inSequence_ = false;
    // Data announced by the command follows its letter.
    const size_t data = blockLength(out);
    // A 'W' with no count still records where its data starts, with length 0; a count past the end
    // of the input takes only what remains.
    if (data > 0 || out.terminator == 'W') {
        const size_t n = std::min(data, in_.size() - p);
        out.dataOffset = p;
        out.dataLength = n;
        p += n;
    }
    pos_ = p;
    out.length = p - out.offset;
    if (!inSequence_) {
        // ESC&f0X starts a macro definition, which is skipped up to its stop sequence.
        if (out.parameter == '&' && out.group == 'f' && out.terminator == 'X' && out.hasValue &&
            out.value == 0) {
            skipMacro();
            out.kind = Token::Skipped;
            out.length = pos_ - out.offset;
        } else if (out.parameter == '%' && out.terminator == 'B') {
            skipUntilEscape(true);
            out.kind = Token::Skipped;
            out.length = pos_ - out.offset;
        } else if (out.parameter == '%' && out.terminator == 'X') {
            skipPjl();
            out.length = pos_ - out.offset; // the job-language lines go with it
        }
    }
    return true;
}

size_t Tokenizer::blockLength(const Token& t) const {
    const bool carriesData =
        t.terminator == 'W' || (t.parameter == '&' && t.group == 'p' && t.terminator == 'X');
    if (!carriesData || !t.hasValue || t.value <= 0)
        return 0;
    // A count of 40000 skips 32767 bytes; the rest is then read as ordinary input.
    return size_t(std::min(t.value, double(kMaxBlock)));
}

void Tokenizer::skipMacro() {
    // A macro's definition is stored by a printer, not printed: skip to the
    // sequence that stops the definition (ESC&f1X), or to the end.
    static constexpr std::string_view kStop = "\x1b&f1X";
    static constexpr std::string_view kStopLower = "\x1b&f1x";
    const size_t a = in_.find(kStop, pos_);
    const size_t b = in_.find(kStopLower, pos_);
    // npos is the largest size_t, so the earlier stop found wins, and npos stays only when neither
    // is found.
    const size_t at = std::min(a, b);
    pos_ = at == std::string_view::npos ? in_.size() : at + kStop.size();
}

void Tokenizer::skipUntilEscape(bool stopAtPclEntry) {
    // HP-GL/2 runs until ESC%#A (back to PCL) or a reset (ESC E).
    while (pos_ < in_.size()) {
        const size_t esc = in_.find(char(kEsc), pos_);
        if (esc == std::string_view::npos || esc + 1 >= in_.size()) {
            pos_ = in_.size();
            return;
        }
        // pos_ is left on the ESC, so the next call returns ESC E as a TwoChar token and the reset
        // is acted on.
        if (in_[esc + 1] == 'E') {
            pos_ = esc;
            return;
        }
        if (stopAtPclEntry && in_[esc + 1] == '%') {
            size_t p = esc + 2;
            if (p < in_.size() && (in_[p] == '-' || in_[p] == '+'))
                ++p;
            while (p < in_.size() && isDigit(uint8_t(in_[p])))
                ++p;
            if (p < in_.size() && in_[p] == 'A') {
                // Both ESC%0A and ESC%-1A match here; reading goes on after the 'A'.
                pos_ = p + 1;
                return;
            }
        }
        // Any other escape is passed over one byte, and the search resumes after it.
        pos_ = esc + 1;
    }
}

void Tokenizer::skipPjl() {
    // After a universal exit, job-language lines ("@PJL ...") up to the
    // first line that is not one.
    for (;;) {
        size_t p = pos_;
        while (p < in_.size() && (in_[p] == '\r' || in_[p] == '\n' || in_[p] == ' '))
            ++p;
        // When fewer than four bytes remain, the shorter substring fails the comparison; pos_ then
        // keeps the leading blanks for the next token.
        if (in_.substr(p, 4) != "@PJL")
            return;
        const size_t nl = in_.find('\n', p);
        // A last line with no newline takes the rest of the input.
        pos_ = nl == std::string_view::npos ? in_.size() : nl + 1;
    }
}

} // namespace zel::pcl
