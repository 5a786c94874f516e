// Splits a PCL5 byte stream into printable bytes, control codes and
// commands, without acting on any of them.
//
// A parameterised sequence is ESC, a parameter character ('!' to '/'), an
// optional group character ('`' to '~'), then one or more values each
// closed by a letter: lower case goes on with the same parameter and group,
// upper case ends the sequence ("ESC&l0o6d66P" is three commands). Commands
// that announce a data block (raster rows, font headers and characters,
// patterns, palettes, symbol-set definitions) have their bytes skipped, as
// are macro definitions and HP-GL/2 and PJL sections. Nothing is buffered
// beyond the input, and no input makes it read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::pcl {

struct Token {
    enum Kind { Text, Control, Command, TwoChar, Skipped };
    Kind kind = Text;
    uint8_t byte = 0;      // Text and Control: the byte; TwoChar: the byte after ESC
    char parameter = 0;    // Command: '!' to '/'
    char group = 0;        // Command: '`' to '~', or 0
    char terminator = 0;   // Command: the closing letter, upper-cased
    bool hasValue = false; // Command: a number was given
    bool relative = false; // Command: the number had a sign
    double value = 0;      // Command: the number with its sign
    size_t dataOffset = 0; // Command: bytes that came with it (transparent print data)
    size_t dataLength = 0;
    size_t offset = 0; // where the token starts in the input
    size_t length = 0; // bytes of input it covers (with skipped data)
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view input) : in_(input) {}

    // The next token; false at the end of the input.
    bool next(Token& out);

    // The largest data block a command can announce (the value field's
    // limit); a larger count skips only this many bytes.
    static constexpr size_t kMaxBlock = 32767;

private:
    bool command(Token& out);
    bool parseValue(size_t& pos, Token& t) const;
    size_t blockLength(const Token& t) const;
    void skipMacro();
    void skipUntilEscape(bool stopAtPclEntry);
    void skipPjl();

    std::string_view in_;
    size_t pos_ = 0;
    // A multi-command sequence in progress ("ESC&l0o6d66P").
    bool inSequence_ = false;
    char seqParameter_ = 0;
    char seqGroup_ = 0;
    size_t seqStart_ = 0;
};

} // namespace zel::pcl
