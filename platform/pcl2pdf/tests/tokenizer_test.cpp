/*
 * Checks the PCL tokenizer on small byte strings. The table test turns each token into a short
 * string with tokens() and compares the whole list for each input. The second test walks a long
 * mixed input and checks that offsets and lengths tile it with no gap or overlap.
 */
#include "platform/pcl2pdf/PclTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tokens written compactly: "T:a" text, "C:13" control, "2:E" two-character
// escape, "S" skipped, "&l O 0" a command (parameter, group, letter, value;
// a sign is kept as "+"), with "#n" for the length of its data.
std::vector<std::string> tokens(const std::string& in) {
    // The tokenizer is pulled with next() until it returns false; the same Token is reused and
    // refilled on each call.
    zel::pcl::Tokenizer tok(in);
    zel::pcl::Token t;
    std::vector<std::string> out;
    while (tok.next(t)) {
        switch (t.kind) {
        case zel::pcl::Token::Text:
            out.push_back(std::string("T:") + char(t.byte));
            break;
        case zel::pcl::Token::Control:
            out.push_back("C:" + std::to_string(t.byte));
            break;
        case zel::pcl::Token::TwoChar:
            out.push_back(std::string("2:") + char(t.byte));
            break;
        case zel::pcl::Token::Skipped:
            out.push_back("S");
            break;
        case zel::pcl::Token::Command: {
            std::string s{t.parameter};
            // A command without a group character shows "_" in its place, so ESC "(10U" reads "(_
            // U 10".
            s += t.group ? t.group : '_';
            s += ' ';
            s += t.terminator;
            if (t.hasValue) {
                char buf[32];
                // The "+" is added only for relative values that are not negative, because %g
                // already writes "-". The table then reads "+10" and "-30", and %g keeps 16.67 as
                // "16.67".
                std::snprintf(buf, sizeof buf, " %s%g", t.relative && t.value >= 0 ? "+" : "",
                              t.value);
                s += buf;
            }
            // A zero data length is left out. The length counts only the bytes actually present:
            // "*b100Wab" shows "#2".
            if (t.dataLength)
                s += " #" + std::to_string(t.dataLength);
            out.push_back(s);
            break;
        }
        }
    }
    return out;
}

using V = std::vector<std::string>;
// A single escape byte, which starts every sequence in the table.
const std::string E = "\x1b";

TEST(PclTokenizer, BytesInTokensOut) {
    const struct {
        const char* name;
        std::string in;
        V out;
    } rows[] = {
        {"text and controls", "a\r\n\f", {"T:a", "C:13", "C:10", "C:12"}},
        {"combined sequence", E + "&l0o6d66P", {"&l O 0", "&l D 6", "&l P 66"}},
        {"no group character", E + "(10U", {"(_ U 10"}},
        {"font selection",
         E + "(s0p10h12v0s3b3T",
         {"(s P 0", "(s H 10", "(s V 12", "(s S 0", "(s B 3", "(s T 3"}},
        {"signed values move", E + "&a+10R" + E + "*p-30X", {"&a R +10", "*p X -30"}},
        {"decimal value", E + "(s16.67H", {"(s H 16.67"}},
        {"no value", E + "&d@", {"&d @"}},
        {"two-character escapes", E + "E" + E + "9" + E + "=", {"2:E", "2:9", "2:="}},
        {"raster row skipped", E + "*b3Wabcd", {"*b W 3 #3", "T:d"}},
        {"block longer than the input", E + "*b100Wab", {"*b W 100 #2"}},
        {"data in a combined sequence",
         E + "*b2m3wxyz4W" + "1234!",
         {"*b M 2", "*b W 3 #3", "*b W 4 #4", "T:!"}},
        {"font header skipped",
         E + ")s5W\x1b"
             "E\f\nZA",
         {")s W 5 #5", "T:A"}},
        {"transparent data kept", E + "&p3Xa\rbc", {"&p X 3 #3", "T:c"}},
        {"lone escape at the end", "a" + E, {"T:a", "S"}},
        {"escape before a control", E + "\r", {"S", "C:13"}},
        {"sequence broken off", E + "&l5!x", {"S", "T:!", "T:x"}},
        {"sequence cut by the end", E + "&l", {"S"}},
        {"macro definition skipped", E + "&f0Xabc\f" + E + "&f1XZ", {"S", "T:Z"}},
        {"unfinished macro runs to the end", E + "&f0Xabc", {"S"}},
        {"HP-GL/2 skipped", E + "%0BIN;PD100,100;" + E + "%0AX", {"S", "T:X"}},
        {"HP-GL/2 ends at a reset", E + "%1BIN;" + E + "EX", {"S", "2:E", "T:X"}},
        {"job language after exit",
         E + "%-12345X@PJL ENTER LANGUAGE=PCL\r\n@PJL X\nA",
         {"%_ X -12345", "T:A"}},
    };
    // The row name is streamed so that a failure says which input broke.
    for (const auto& row : rows)
        EXPECT_EQ(tokens(row.in), row.out) << row.name;
}

// Every token moves on and the tokens cover the input exactly once.
TEST(PclTokenizer, TokensCoverTheInputInOrder) {
    std::string in;
    // Varied bytes, so that escapes, controls and text fall into arbitrary mixes.
    for (int i = 0; i < 4000; ++i)
        in += char((i * 7919 + i / 13) % 256);
    in += E + "%X@PJL" + "\n" + E + "%-12345X@PJL" + E + "*b40000W" + "tail";
    zel::pcl::Tokenizer tok(in);
    zel::pcl::Token t;
    size_t at = 0;
    while (tok.next(t)) {
        // Each token must start where the previous one ended; ASSERT stops the loop at the first
        // gap.
        ASSERT_EQ(t.offset, at);
        // A zero-length token would not move on, and the loop would never end.
        ASSERT_GT(t.length, 0u);
        at += t.length;
    }
    EXPECT_EQ(at, in.size());
}

} // namespace
