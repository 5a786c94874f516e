// A notice's text is made safe where it is made: nothing in it can act on
// a terminal or start a line in a box but the program's own line breaks.
#include "platform/notify/Notice.h"
#include "shared/Codepages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zel::notify::Notice;

// Each row goes both through Notice and through printableText directly, so a one-line Notice must
// match printableText exactly.
TEST(Notice, WhatCannotBeShownIsWrittenAsTheSessionLogWritesIt) {
    struct Row {
        const char* what;
        std::string text;
        std::string shown;
    };
    // A control byte is written as its decimal code in angle brackets, and a C1 control is written
    // by its code point, whether it comes as UTF-8 or from a Windows-1252 byte that has no
    // character. Bytes that form no valid UTF-8 character are written one bracket per byte. Valid
    // printable characters of any length pass unchanged.
    const Row rows[] = {
        {"plain text stays", "The file C:\\a.xlsx <b>", "The file C:\\a.xlsx <b>"},
        {"a screen clear", "\x1b[2J", "<27>[2J"},
        {"a title and a clipboard sequence", "\x1b]0;t\a\x1b]52;c;SGVsbG8=\a",
         "<27>]0;t<7><27>]52;c;SGVsbG8=<7>"},
        {"a forged line", "a\r\nFAKE LINE\rb", "a<13><10>FAKE LINE<13>b"},
        {"tab, DEL and NUL", std::string("\t\x7f\0x", 4), "<9><127><0>x"},
        {"Windows-1252 text made UTF-8 stays", zel::Codepages::cp1252ToUtf8("\x80\xe9\x9f"),
         "\xe2\x82\xac\xc3\xa9\xc5\xb8"},
        {"an undefined Windows-1252 byte is a C1 control",
         zel::Codepages::cp1252ToUtf8("a\x81\x9d"), "a<129><157>"},
        {"C1 controls by their code points", "\xc2\x85\xc2\x9b\xc2\x80", "<133><155><128>"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a<8232>b<8233>"},
        {"bytes that are no UTF-8 character", "\x9b\xe9\xff", "<155><233><255>"},
        {"an overlong form", "\xc0\xaf\xe0\x80\xaf", "<192><175><224><128><175>"},
        {"a surrogate", "\xed\xa0\x80", "<237><160><128>"},
        {"a character cut short", "\xe2\x82", "<226><130>"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "<244><144><128><128>"},
        {"four-byte characters stay", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Notice(row.text).text(), row.shown);
        EXPECT_EQ(zel::printableText(row.text), row.shown);
    }
}

TEST(Notice, OnlyTheProgramsOwnLineBreaksStay) {
    EXPECT_EQ(Notice("one\nline").text(), "one<10>line");
    // The break between the two arguments stays, while the one inside the second argument becomes
    // <10>.
    const Notice two = Notice::lines({"Error Accessing Definition file.", "C:\\a\nb\x1b[2J"});
    EXPECT_EQ(two.text(), "Error Accessing Definition file.\nC:\\a<10>b<27>[2J");
    // A single line gets no trailing break.
    EXPECT_EQ(Notice::lines({"only"}).text(), "only");
    EXPECT_TRUE(Notice().empty());
}

} // namespace
