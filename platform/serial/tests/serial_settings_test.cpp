// The settings text of a profile: what the line accepts, what falls back to
// 9600,n,8,1 with a log line, and the termios configuration it gives.
#include "platform/serial/SerialSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using zel::serial::Handshaking;
using zel::serial::Parity;
using zel::serial::SerialSettings;

namespace {

TEST(SerialSettings, TextsTheLineAccepts) {
    struct Row {
        const char* text;
        SerialSettings expected;
    };
    const std::vector<Row> rows = {
        {"9600,n,8,1", {9600, Parity::none, 8, 1}},
        {"300,E,7,2", {300, Parity::even, 7, 2}},
        {"115200,o,8,1", {115200, Parity::odd, 8, 1}},
        {"1200,m,7,1", {1200, Parity::mark, 7, 1}},
        {"2400,S,5,2", {2400, Parity::space, 5, 2}},
        {"50,n,6,1", {50, Parity::none, 6, 1}},
        {"921600,n,8,1", {921600, Parity::none, 8, 1}},
        {" 19200 , n , 8 , 1 ", {19200, Parity::none, 8, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::optional<SerialSettings> s = zel::serial::parseSettings(row.text);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, row.expected);
    }
}

TEST(SerialSettings, JunkAndUnsupportedFallBackWithALogLine) {
    const std::vector<std::string> texts = {
        "",                  // empty
        "9600",              // fields missing
        "9600,n,8",          // stop bits missing
        "9600,n,8,1,0",      // one field too many
        "9600;n;8;1",        // other separators
        "fast,n,8,1",        // speed not a number
        "-9600,n,8,1",       // negative speed
        "9600.5,n,8,1",      // fraction
        "14400,n,8,1",       // a speed termios has no constant for
        "256000,n,8,1",      // the same
        "99999999999,n,8,1", // beyond an int
        "9600,x,8,1",        // unknown parity
        "9600,no,8,1",       // parity as a word
        "9600,,8,1",         // parity empty
        "9600,n,4,1",        // data bits the line cannot carry
        "9600,n,9,1",
        "9600,n,8,1.5", // one and a half stop bits
        "9600,n,8,0",
        std::string("9600,n,8,1\0", 11), // a NUL after the text
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(zel::serial::parseSettings(text).has_value());
        std::vector<std::string> lines;
        const SerialSettings s =
            zel::serial::settingsOrDefault(text, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(s, (SerialSettings{9600, Parity::none, 8, 1}));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("9600,n,8,1"), std::string::npos) << lines[0];
    }
}

TEST(SerialSettings, AcceptedTextLogsNothing) {
    int lines = 0;
    zel::serial::settingsOrDefault("4800,e,7,1", [&](const std::string&) { ++lines; });
    EXPECT_EQ(lines, 0);
}

TEST(SerialSettings, TermiosConfiguration) {
    struct Row {
        const char* what;
        SerialSettings settings;
        Handshaking handshaking;
        tcflag_t cflagSet;   // bits that must be on
        tcflag_t cflagClear; // bits that must be off
        tcflag_t iflagSet;
        tcflag_t iflagClear;
        speed_t speed;
    };
    const tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
    const std::vector<Row> rows = {
        {"default with both handshakes",
         {9600, Parity::none, 8, 1},
         Handshaking::rtsCtsXonXoff,
         CS8 | CREAD | CLOCAL | CRTSCTS,
         kParityBits | CSTOPB,
         IXON | IXOFF,
         IXANY,
         B9600},
        {"even, seven bits, two stops, no handshake",
         {300, Parity::even, 7, 2},
         Handshaking::none,
         CS7 | PARENB | CSTOPB,
         PARODD | CMSPAR | CRTSCTS,
         0,
         IXON | IXOFF,
         B300},
        {"odd, RTS/CTS only",
         {115200, Parity::odd, 8, 1},
         Handshaking::rtsCts,
         CS8 | PARENB | PARODD | CRTSCTS,
         CMSPAR,
         0,
         IXON | IXOFF,
         B115200},
        {"mark, XON/XOFF only",
         {1200, Parity::mark, 7, 1},
         Handshaking::xonXoff,
         CS7 | PARENB | PARODD | CMSPAR,
         CRTSCTS,
         IXON | IXOFF,
         0,
         B1200},
        {"space, five bits",
         {2400, Parity::space, 5, 1},
         Handshaking::rtsCtsXonXoff,
         CS5 | PARENB | CMSPAR,
         PARODD,
         IXON | IXOFF,
         0,
         B2400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        termios t{};
        // Whatever the device had before is replaced.
        t.c_iflag = ICRNL | IXANY | INPCK | ISTRIP;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        zel::serial::applySettings(t, row.settings, row.handshaking);
        EXPECT_EQ(t.c_cflag & CSIZE, row.cflagSet & CSIZE);
        EXPECT_EQ(t.c_cflag & (row.cflagSet & ~CSIZE), row.cflagSet & ~CSIZE);
        EXPECT_EQ(t.c_cflag & row.cflagClear, 0u);
        EXPECT_EQ(t.c_iflag & row.iflagSet, row.iflagSet);
        EXPECT_EQ(t.c_iflag & (row.iflagClear | ICRNL | INPCK | ISTRIP), 0u);
        // Raw: no output processing, no line editing, echo or signals.
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetispeed(&t), row.speed);
        EXPECT_EQ(cfgetospeed(&t), row.speed);
    }
}

} // namespace
