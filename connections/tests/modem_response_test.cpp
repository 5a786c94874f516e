// The modem's answers as text: which word is found in what came since a
// command, how the gathered text stays bounded, the dialling status prefix,
// the phone number's line ends, and where the CONNECT line ends.
#include "connections/ModemResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zel::net::checkModemResponse;
using zel::net::cleanPhoneNumber;
using zel::net::ConnectLineEnd;
using zel::net::dialPrefixAfter;
using zel::net::ModemAnswerText;

TEST(ModemResponse, FirstWordOfTheListWins) {
    struct Case {
        std::string text;
        std::string word;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"AT Z\r\r\nOK\r\n", "OK"}, // echo, then the answer
        {"ok", "OK"},               // case does not matter
        {"\r\nCONNECT 28800/V42BIS\r\n", "CONNECT"},
        {"\r\nNO CARRIER\r\n", "NO CARRIER"},
        {"ERROR", "ERROR"},
        {"\r\nBUSY\r\n", "BUSY"},
        {"NO ANSWER", "NO ANSWER"},
        {"NO DIAL TONE", "NO DIAL"},
        {"NO DIALTONE", "NO DIAL"},
        {"RING\r\n", "RING"},
        {"RING\r\nCONNECT 9600", "CONNECT"}, // list order, not text order
        {"ERROR ... OK", "OK"},
        {"O", ""},              // half a word
        {"ATDT 5551234\r", ""}, // the echo alone
        {"\r\nNO CARRIER", "NO CARRIER"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkModemResponse(c.text).word, c.word) << c.text;
}

TEST(ModemResponse, WordSplitOverReadsIsFoundOnceWhole) {
    ModemAnswerText text;
    EXPECT_EQ(text.add("AT Z\r\r\nO").word, "");
    const auto found = text.add("K\r\n");
    EXPECT_EQ(found.word, "OK");
    EXPECT_EQ(text.text().substr(found.end), "\r\n");
}

TEST(ModemResponse, GatheredTextKeepsOnlyItsTailOnceLong) {
    ModemAnswerText text;
    const std::string noise(ModemAnswerText::kGatherLimit + 100, 'x');
    EXPECT_EQ(text.add(noise).word, "");
    EXPECT_LE(text.text().size(), ModemAnswerText::kTailKept);
    // A word cut by the bound still completes in the next read.
    EXPECT_EQ(text.add(noise + "NO CARR").word, "");
    EXPECT_EQ(text.add("IER").word, "NO CARRIER");
}

TEST(ModemResponse, DialPrefixFollowsTheAnswer) {
    struct Case {
        std::string answer;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"NO CARRIER", "No Carrier."},
        {"ERROR", "Modem Error."},
        {"BUSY", "Busy."},
        {"NO ANSWER", "NO Answer."},
        {"NO DIAL", "No Dial Tone."},
        {"RING", "Ring Received."},
        {"OK", "Busy."},
        {"", "Busy."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialPrefixAfter(c.answer, "Busy."), c.prefix) << c.answer;
}

TEST(ModemResponse, PhoneNumberLosesItsLineEnds) {
    EXPECT_EQ(cleanPhoneNumber("555\r\n1234"), "5551234");
    EXPECT_EQ(cleanPhoneNumber("\r9,555-1234\n"), "9,555-1234");
    EXPECT_EQ(cleanPhoneNumber(""), "");
}

TEST(ModemResponse, ConnectLineEndsAtItsLineEnd) {
    struct Case {
        std::vector<std::string> reads; // what follows "CONNECT", read by read
        std::string host;               // what reaches the host stream
    };
    const std::vector<Case> cases = {
        {{" 28800/V42BIS\r\nlogin:"}, "login:"},
        {{"\r\n"}, ""},
        {{" 9600\r", "\nlogin:"}, "login:"},     // CR and LF in two reads
        {{" 9600\r", "login:"}, "login:"},       // CR alone ends the line
        {{" 96", "00\n\r\nHello"}, "\r\nHello"}, // the host's own line end is kept
        {{" 9600\n", "\n"}, "\n"},
        {{std::string(300, '9') + "abc"}, std::string(300 - ConnectLineEnd::kLimit, '9') + "abc"},
    };
    for (const Case& c : cases) {
        ConnectLineEnd end;
        std::string host;
        for (const std::string& r : c.reads)
            host += end.take(r);
        EXPECT_EQ(host, c.host) << c.reads.front();
    }
}
