#include "TelnetRefusal.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

struct Row {
    const char* what;
    std::string chunk;
    std::vector<std::string> replies;
    std::string data; // what goes on to the receive path
};

TEST(TelnetRefusal, AnswersEveryOptionAndFindsTheData) {
    const std::vector<Row> rows = {
        {"DO terminal-type is refused", bytes({255, 253, 24}), {bytes({255, 252, 24})}, ""},
        {"DONT echo is answered WONT", bytes({255, 254, 1}), {bytes({255, 252, 1})}, ""},
        {"WILL is answered DONT, WILL ECHO ends with data",
         bytes({255, 251, 3, 255, 251, 1, 65, 66}),
         {bytes({255, 254, 3})},
         "AB"},
        {"WONT sends nothing", bytes({255, 252, 5}), {}, ""},
        {"the command holds for a second option code",
         bytes({255, 253, 1, 3}),
         {bytes({255, 252, 1}), bytes({255, 252, 3})},
         ""},
        {"a lone IAC sends nothing", bytes({255}), {}, ""},
        {"option codes after a bare IAC are ignored", bytes({255, 24, 31}), {}, ""},
        {"not starting with IAC is data as it is",
         bytes({65, 255, 253, 1}),
         {},
         bytes({65, 255, 253, 1})},
        {"the second half of a split negotiation is data", bytes({24}), {}, bytes({24})},
        {"commands after WILL ECHO are data",
         bytes({255, 251, 1, 255, 253, 24, 10}),
         {},
         bytes({255, 253, 24, 10})},
        {"WILL ECHO at the very end leaves no data",
         bytes({255, 253, 31, 255, 251, 1}),
         {bytes({255, 252, 31})},
         ""},
        {"a mixed offer as a real server sends it",
         bytes({255, 253, 24, 255, 253, 32, 255, 253, 35, 255, 253, 39, 255, 251, 3}),
         {bytes({255, 252, 24}), bytes({255, 252, 32}), bytes({255, 252, 35}),
          bytes({255, 252, 39}), bytes({255, 254, 3})},
         ""},
        {"echo under DO is refused, not taken as the end",
         bytes({255, 253, 1, 65}),
         {bytes({255, 252, 1}), bytes({255, 252, 65})},
         ""},
        {"an empty chunk", "", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TelnetRefusal::Result r = TelnetRefusal::Refuse(row.chunk);
        EXPECT_EQ(r.replies, row.replies);
        ASSERT_LE(r.dataStart, row.chunk.size());
        EXPECT_EQ(row.chunk.substr(r.dataStart), row.data);
    }
}

} // namespace
