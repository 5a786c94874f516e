#include "connections/TelnetRefusal.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::string dataOf(const zel::TelnetRefusal::Result& r, const std::string& chunk) {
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
        zel::TelnetRefusal::Result r = zel::TelnetRefusal::Refuse(row.chunk);
        EXPECT_EQ(r.replies, row.replies);
        ASSERT_LE(r.dataStart, row.chunk.size());
        EXPECT_EQ(dataOf(r, row.chunk), row.data);
    }
}

// ---- A connection's stream -------------------------------------------------

struct Read {
    std::vector<std::string> replies;
    std::string data;
};

// The chunks of one connection, in order, through one stream.
Read readStream(const std::vector<std::string>& chunks) {
    zel::TelnetRefusal::Stream stream;
    Read out;
    for (const std::string& chunk : chunks) {
        zel::TelnetRefusal::Result r = stream.read(chunk);
        EXPECT_LE(r.dataStart, chunk.size());
        out.replies.insert(out.replies.end(), r.replies.begin(), r.replies.end());
        out.data += dataOf(r, chunk);
    }
    return out;
}

struct StreamRow {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> replies;
    std::string data;
};

TEST(TelnetStream, AHostThatOpensWithIacIsReadAsTelnetWhereverTheChunksEnd) {
    const std::string wont24 = bytes({255, 252, 24});
    const std::vector<StreamRow> rows = {
        {"IAC IAC in the middle of a chunk is one 255",
         {bytes({255, 253, 24}), bytes({65, 255, 255, 66})},
         {wont24},
         bytes({65, 255, 66})},
        {"IAC IAC at the start of a chunk is one 255",
         {bytes({255, 253, 24}), bytes({255, 255, 66})},
         {wont24},
         bytes({255, 66})},
        {"IAC IAC cut by the chunks is one 255",
         {bytes({255, 253, 24, 65, 255}), bytes({255, 66})},
         {wont24},
         bytes({65, 255, 66})},
        {"a command cut after its verb is finished with the next chunk",
         {bytes({255, 253}), bytes({24})},
         {wont24},
         ""},
        {"a command cut after IAC is finished with the next chunk",
         {bytes({255, 251, 3, 65, 255}), bytes({253, 24, 66})},
         {bytes({255, 254, 3}), wont24},
         "AB"},
        {"commands after WILL ECHO are answered, not shown",
         {bytes({255, 251, 1, 120, 255, 253, 24, 121})},
         {wont24},
         "xy"},
        {"a data byte before a command in a later chunk",
         {bytes({255, 251, 3}), bytes({65, 255, 253, 1})},
         {bytes({255, 254, 3}), bytes({255, 252, 1})},
         "A"},
        {"two-byte commands are dropped anywhere",
         {bytes({255, 251, 1}), bytes({97, 255, 241, 98, 255}), bytes({249, 99})},
         {},
         "abc"},
        {"IAC and a byte that is no command stay two data bytes",
         {bytes({255, 251, 1}), bytes({97, 255}), bytes({65})},
         {},
         bytes({97, 255, 65})},
        {"plain chunks later are data as they are",
         {bytes({255, 251, 1}), "login: ", "\r\n"},
         {},
         "login: \r\n"},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.what);
        Read got = readStream(row.chunks);
        EXPECT_EQ(got.replies, row.replies);
        EXPECT_EQ(got.data, row.data);
    }
}

TEST(TelnetStream, AHostThatDoesNotOpenWithIacKeepsTheChunkRule) {
    const std::vector<StreamRow> rows = {
        {"a chunk 65 255 253 1 is four data bytes",
         {bytes({65, 255, 253, 1})},
         {},
         bytes({65, 255, 253, 1})},
        {"IAC IAC in the middle of a later chunk stays two bytes",
         {"A", bytes({66, 255, 255, 67})},
         {},
         bytes({65, 66, 255, 255, 67})},
        {"a command cut by a chunk's end is data",
         {bytes({65, 255, 253}), bytes({24})},
         {},
         bytes({65, 255, 253, 24})},
        {"a later chunk that begins with IAC is read from its start",
         {"A", bytes({255, 253, 24, 66})},
         {bytes({255, 252, 24})},
         "AB"},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.what);
        Read got = readStream(row.chunks);
        EXPECT_EQ(got.replies, row.replies);
        EXPECT_EQ(got.data, row.data);
    }
}

// Every way of cutting a Telnet host's stream in up to three chunks, and
// byte by byte, gives the data and replies of the stream in one chunk.
TEST(TelnetStream, EverySplitOfATelnetStreamGivesTheSameDataAndReplies) {
    const std::vector<std::string> streams = {
        bytes({255, 253, 24, 255, 251, 1, 65, 255, 255, 66, 255, 253, 31, 67, 255, 241, 255, 255}),
        bytes({255, 255, 255, 255, 255, 251, 3, 255, 67, 255, 250, 24, 1, 255, 240, 68}),
        bytes({255, 254, 1, 10, 255, 252, 5, 255, 255, 255, 253, 255, 255, 254}),
    };
    for (const std::string& stream : streams) {
        const Read whole = readStream({stream});
        std::vector<std::string> single;
        for (char ch : stream)
            single.emplace_back(1, ch);
        const Read bytewise = readStream(single);
        EXPECT_EQ(bytewise.replies, whole.replies);
        EXPECT_EQ(bytewise.data, whole.data);
        for (size_t a = 0; a <= stream.size(); ++a) {
            for (size_t b = a; b <= stream.size(); ++b) {
                const Read cut =
                    readStream({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)});
                ASSERT_EQ(cut.replies, whole.replies) << "cuts at " << a << " and " << b;
                ASSERT_EQ(cut.data, whole.data) << "cuts at " << a << " and " << b;
            }
        }
    }
}

// A raw host's print job, dense with byte 255 and with bytes that would
// form Telnet commands, arrives byte for byte in chunks that do not begin
// with 255.
TEST(TelnetStream, ARawHostsPrintJobKeepsEveryByte) {
    std::string job = "\x1b[5i";
    for (int i = 0; i < 600; ++i) {
        const int pattern[] = {255, 255, 253, 24, 255, 251, 1, 255, 241, i % 256, 255};
        for (int b : pattern)
            job.push_back(static_cast<char>(b));
    }
    job += "\x1b[4i";
    for (size_t width : {1u, 2u, 3u, 7u, 64u, 1460u}) {
        SCOPED_TRACE(width);
        std::vector<std::string> chunks;
        for (size_t at = 0; at < job.size();) {
            size_t len = std::min(width, job.size() - at);
            // No chunk begins with 255: move the cut on past the run.
            while (at + len < job.size() && static_cast<unsigned char>(job[at + len]) == 255)
                ++len;
            chunks.push_back(job.substr(at, len));
            at += len;
        }
        const Read got = readStream(chunks);
        EXPECT_TRUE(got.replies.empty());
        EXPECT_EQ(got.data, job);
    }
}

} // namespace
