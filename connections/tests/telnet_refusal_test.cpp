#include "connections/TelnetRefusal.h"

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
    std::string data; // what goes on to the receive path, in order
};

std::string dataOf(const TelnetRefusal::Result& r, const std::string& chunk) {
    return r.leadingData + chunk.substr(r.dataStart);
}

TEST(TelnetRefusal, AnswersEveryOptionAndKeepsEveryDataByte) {
    const std::vector<Row> rows = {
        {"DO terminal-type is refused", bytes({255, 253, 24}), {bytes({255, 252, 24})}, ""},
        {"DONT echo is answered WONT", bytes({255, 254, 1}), {bytes({255, 252, 1})}, ""},
        {"WILL is answered DONT, WILL ECHO gets nothing",
         bytes({255, 251, 3, 255, 251, 1, 65, 66}),
         {bytes({255, 254, 3})},
         "AB"},
        {"WONT sends nothing", bytes({255, 252, 5}), {}, ""},
        {"a byte after a command is data, not another option",
         bytes({255, 253, 1, 3}),
         {bytes({255, 252, 1})},
         bytes({3})},
        {"echo under DO is refused and what follows is data",
         bytes({255, 253, 1, 65}),
         {bytes({255, 252, 1})},
         "A"},
        {"not starting with IAC is data as it is",
         bytes({65, 255, 253, 1}),
         {},
         bytes({65, 255, 253, 1})},
        {"the second half of a split negotiation is data", bytes({24}), {}, bytes({24})},
        {"WILL ECHO at the very end leaves no data",
         bytes({255, 253, 31, 255, 251, 1}),
         {bytes({255, 252, 31})},
         ""},
        {"a mixed offer as a real server sends it",
         bytes({255, 253, 24, 255, 253, 32, 255, 253, 35, 255, 253, 39, 255, 251, 3}),
         {bytes({255, 252, 24}), bytes({255, 252, 32}), bytes({255, 252, 35}),
          bytes({255, 252, 39}), bytes({255, 254, 3})},
         ""},
        {"a database host's whole offer in one chunk",
         bytes({255, 253, 45, 255, 251, 1, 255, 253, 3, 255, 251, 3, 255, 254, 34, 255, 253, 24}),
         {bytes({255, 252, 45}), bytes({255, 252, 3}), bytes({255, 254, 3}), bytes({255, 252, 34}),
          bytes({255, 252, 24})},
         ""},
        {"commands after WILL ECHO are answered too",
         bytes({255, 251, 1, 255, 253, 24, 10}),
         {bytes({255, 252, 24})},
         bytes({10})},
        {"the first plain byte ends the commands",
         bytes({255, 251, 1, 65, 255, 253, 24}),
         {},
         bytes({65, 255, 253, 24})},
        {"IAC and a byte that is no command are two data bytes",
         bytes({255, 67, 68, 254, 253, 69, 70}),
         {},
         bytes({255, 67, 68, 254, 253, 69, 70})},
        {"data bytes among commands keep their place",
         bytes({255, 67, 255, 253, 24, 65}),
         {bytes({255, 252, 24})},
         bytes({255, 67, 65})},
        {"IAC IAC is one data byte 255",
         bytes({255, 255, 255, 253, 24, 255, 255, 65}),
         {bytes({255, 252, 24})},
         bytes({255, 255, 65})},
        {"two-byte commands are dropped without a reply",
         bytes({255, 241, 255, 249, 255, 240, 255, 250, 65}),
         {},
         "A"},
        {"a lone IAC is data", bytes({255}), {}, bytes({255})},
        {"an IAC that ends the chunk is data",
         bytes({255, 253, 24, 255}),
         {bytes({255, 252, 24})},
         bytes({255})},
        {"a command cut by the end of the chunk is data",
         bytes({255, 251, 3, 255, 253}),
         {bytes({255, 254, 3})},
         bytes({255, 253})},
        {"an empty chunk", "", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TelnetRefusal::Result r = TelnetRefusal::Refuse(row.chunk);
        EXPECT_EQ(r.replies, row.replies);
        ASSERT_LE(r.dataStart, row.chunk.size());
        EXPECT_EQ(dataOf(r, row.chunk), row.data);
    }
}

} // namespace
