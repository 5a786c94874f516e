/*
 * Drives zel::TelnetRefusal::Stream directly to check which three-byte replies it produces and
 * which bytes it hands back as data. readStream feeds a connection's chunks in order through a
 * single Stream, so state left at a chunk's end is seen by the next chunk, as on a live
 * connection. That state includes a command or subnegotiation cut by the chunk's end and whether
 * the host opened with IAC. Each Result's data is leadingData followed by the chunk from dataStart
 * on, and the helpers join these across chunks. The split tests then require that cutting the same
 * bytes differently never changes the data or the replies.
 */
#include "connections/TelnetRefusal.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using zel::TelnetRefusal::kMaxSubnegotiation;

// Builds a byte string from int values; values above 127 wrap into char, so 255 becomes the IAC
// byte as it arrives on the wire.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// The replies as three-byte units, in order.
std::vector<std::string> unitsOf(const std::string& replies) {
    // Every reply is IAC, a verb and an option, so a length not divisible by three is reported
    // here; the loop's i + 3 <= size bound then drops any trailing partial unit instead of reading
    // past the end.
    EXPECT_EQ(replies.size() % 3, 0u);
    std::vector<std::string> units;
    for (size_t i = 0; i + 3 <= replies.size(); i += 3)
        units.push_back(replies.substr(i, 3));
    return units;
}

// Holds what a whole connection yielded: replies in the order produced, all data bytes joined, and
// whether any chunk reported a subnegotiation past its bound.
struct Read {
    std::vector<std::string> replies;
    std::string data;
    bool tooLong = false;
};

// The chunks of one connection, in order, through one stream.
Read readStream(const std::vector<std::string>& chunks) {
    // A single Stream serves all chunks; a fresh one per chunk would lose the carried state and
    // hide every case that is cut across chunks.
    zel::TelnetRefusal::Stream stream;
    Read out;
    for (const std::string& chunk : chunks) {
        zel::TelnetRefusal::Result r = stream.read(chunk);
        // Checked before the substr below, which throws std::out_of_range for a start past the
        // end.
        EXPECT_LE(r.dataStart, chunk.size());
        for (const std::string& unit : unitsOf(r.replies))
            out.replies.push_back(unit);
        // For a Telnet chunk IAC WILL 3 IAC WILL 1 'A' 'B', the two pieces together must come to
        // "AB", however the stream divides them between leadingData and the tail.
        out.data += r.leadingData + chunk.substr(r.dataStart);
        // Sticky: once any chunk reports the bound was passed, the whole connection counts as too
        // long.
        out.tooLong = out.tooLong || r.subnegotiationTooLong;
    }
    return out;
}

struct StreamRow {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> replies;
    std::string data;
};

// Each row gets its own Stream through readStream, and SCOPED_TRACE names the row in any failure.
void expectRows(const std::vector<StreamRow>& rows) {
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.what);
        Read got = readStream(row.chunks);
        EXPECT_EQ(got.replies, row.replies);
        EXPECT_EQ(got.data, row.data);
    }
}

// The reply WONT 24, expected whenever a Telnet host sends DO 24.
const std::string kWont24 = bytes({255, 252, 24});

// Every row's first byte is IAC, so the host is read as Telnet. DO and DONT are answered WONT, and
// WILL is answered DONT, except WILL ECHO, which gets nothing. WONT gets nothing. IAC IAC yields
// one 255, while IAC before a byte that is no command stays as two data bytes.
TEST(TelnetStream, ATelnetHostsFirstChunkIsAnsweredAndKeepsEveryDataByte) {
    expectRows({
        {"DO terminal-type is refused", {bytes({255, 253, 24})}, {kWont24}, ""},
        {"DONT echo is answered WONT", {bytes({255, 254, 1})}, {bytes({255, 252, 1})}, ""},
        {"WILL is answered DONT, WILL ECHO gets nothing",
         {bytes({255, 251, 3, 255, 251, 1, 65, 66})},
         {bytes({255, 254, 3})},
         "AB"},
        {"WONT sends nothing", {bytes({255, 252, 5})}, {}, ""},
        {"a byte after a command is data, not another option",
         {bytes({255, 253, 1, 3})},
         {bytes({255, 252, 1})},
         bytes({3})},
        {"WILL ECHO at the very end leaves no data",
         {bytes({255, 253, 31, 255, 251, 1})},
         {bytes({255, 252, 31})},
         ""},
        {"a mixed offer as a real server sends it",
         {bytes({255, 253, 24, 255, 253, 32, 255, 253, 35, 255, 253, 39, 255, 251, 3})},
         {kWont24, bytes({255, 252, 32}), bytes({255, 252, 35}), bytes({255, 252, 39}),
          bytes({255, 254, 3})},
         ""},
        {"a database host's whole offer in one chunk",
         {bytes({255, 253, 45, 255, 251, 1, 255, 253, 3, 255, 251, 3, 255, 254, 34, 255, 253, 24})},
         {bytes({255, 252, 45}), bytes({255, 252, 3}), bytes({255, 254, 3}), bytes({255, 252, 34}),
          kWont24},
         ""},
        {"IAC and a byte that is no command are two data bytes",
         {bytes({255, 253, 24, 255, 67, 68, 254, 253, 69})},
         {kWont24},
         bytes({255, 67, 68, 254, 253, 69})},
        {"IAC IAC is one data byte 255",
         {bytes({255, 255, 255, 253, 24, 255, 255, 65})},
         {kWont24},
         bytes({255, 255, 65})},
        {"two-byte commands are dropped without a reply",
         {bytes({255, 241, 255, 249, 255, 240, 65})},
         {},
         "A"},
    });
}

// The first chunk opens with IAC and later chunks carry the rest, so these rows check that a pair
// or command cut at a chunk's end is completed from the next chunk rather than shown as data.
TEST(TelnetStream, AHostThatOpensWithIacIsReadAsTelnetWhereverTheChunksEnd) {
    expectRows({
        {"IAC IAC in the middle of a chunk is one 255",
         {bytes({255, 253, 24}), bytes({65, 255, 255, 66})},
         {kWont24},
         bytes({65, 255, 66})},
        {"IAC IAC at the start of a chunk is one 255",
         {bytes({255, 253, 24}), bytes({255, 255, 66})},
         {kWont24},
         bytes({255, 66})},
        {"IAC IAC cut by the chunks is one 255",
         {bytes({255, 253, 24, 65, 255}), bytes({255, 66})},
         {kWont24},
         bytes({65, 255, 66})},
        {"a command cut after its verb is finished with the next chunk",
         {bytes({255, 253}), bytes({24})},
         {kWont24},
         ""},
        {"a command cut after IAC is finished with the next chunk",
         {bytes({255, 251, 3, 65, 255}), bytes({253, 24, 66})},
         {bytes({255, 254, 3}), kWont24},
         "AB"},
        {"commands after WILL ECHO are answered, not shown",
         {bytes({255, 251, 1, 120, 255, 253, 24, 121})},
         {kWont24},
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
    });
}

// A subnegotiation (IAC SB ... IAC SE) is dropped whole, wherever the chunks
// cut it; IAC IAC among its parameters does not end it.
TEST(TelnetStream, ASubnegotiationIsDroppedWhole) {
    // A complete subnegotiation for option 24: IAC SB 24 1 IAC SE, six bytes.
    const std::string sb = bytes({255, 250, 24, 1, 255, 240});
    expectRows({
        {"its parameters are not shown",
         {bytes({255, 253, 24}), "SB:[" + sb + "]"},
         {kWont24},
         "SB:[]"},
        {"at the start of the connection", {sb + "x"}, {}, "x"},
        {"cut across three chunks",
         {bytes({255, 251, 1, 97, 255, 250}), bytes({24, 1}), bytes({255, 240, 98})},
         {},
         "ab"},
        {"cut between IAC and SE", {bytes({255, 250, 24, 1, 255}), bytes({240, 99})}, {}, "c"},
        {"IAC IAC and commands among its parameters do not end it",
         {bytes({255, 250, 24, 255, 255, 240, 255, 253, 24, 65, 255, 240, 66})},
         {},
         "B"},
        {"commands after it are answered", {sb + bytes({255, 253, 24}) + "d" + sb}, {kWont24}, "d"},
    });
}

// Past its bound a subnegotiation is no subnegotiation: every byte it held
// is data again, in its place, and the stream reads on as before.
TEST(TelnetStream, ASubnegotiationPastItsBoundIsDataAgain) {
    // Parameters of kMaxSubnegotiation - 4 bytes plus the two-byte IAC SB and IAC SE make longest
    // exactly the bound; tooLong adds one parameter byte, so it is one byte past it.
    const std::string params(kMaxSubnegotiation - 4, 'p');
    const std::string longest = bytes({255, 250}) + params + bytes({255, 240});
    ASSERT_EQ(longest.size(), kMaxSubnegotiation);
    const std::string tooLong = bytes({255, 250}) + params + "p" + bytes({255, 240});
    struct Row {
        const char* what;
        std::string stream;
        std::string data;
        bool tooLong;
    };
    const Row rows[] = {
        {"the longest one is dropped", bytes({255, 251, 1}) + longest + "q", "q", false},
        {"one byte more is data", bytes({255, 251, 1}) + tooLong + "q" + bytes({255, 253, 24}),
         // The IAC that reached the bound is data, so the SE after it is too.
         tooLong + "q", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Read whole = readStream({row.stream});
        EXPECT_EQ(whole.data, row.data);
        EXPECT_EQ(whole.tooLong, row.tooLong);
        // In the too-long row the oversized run is released as data but the stream stays Telnet,
        // so the IAC DO 24 after q still draws WONT 24; with no such tail, the other row has no
        // reply.
        EXPECT_EQ(whole.replies,
                  row.tooLong ? std::vector<std::string>{kWont24} : std::vector<std::string>{});
        // Every two-chunk split must match the single-chunk result, including cut 0 and cut at
        // size, where one chunk is empty; ASSERT stops at the first bad cut so its position is
        // reported once.
        for (size_t cut = 0; cut <= row.stream.size(); ++cut) {
            const Read two = readStream({row.stream.substr(0, cut), row.stream.substr(cut)});
            ASSERT_EQ(two.data, whole.data) << "cut at " << cut;
            ASSERT_EQ(two.replies, whole.replies) << "cut at " << cut;
        }
    }
}

// Every way of cutting a Telnet host's stream in up to three chunks, and
// byte by byte, gives the data and replies of the stream in one chunk.
TEST(TelnetStream, EverySplitOfATelnetStreamGivesTheSameDataAndReplies) {
    // Each stream begins with 255, so all are read as Telnet. They mix option commands, IAC IAC,
    // IAC before a byte that is no command, and two-byte commands. They also hold subnegotiations,
    // the last stream's with IAC IAC among its parameters.
    const std::vector<std::string> streams = {
        bytes({255, 253, 24, 255, 251, 1, 65, 255, 255, 66, 255, 253, 31, 67, 255, 241, 255, 255}),
        bytes({255, 255, 255, 255, 255, 251, 3, 255, 67, 255, 250, 24, 1, 255, 240, 68}),
        bytes({255, 254, 1, 10, 255, 252, 5, 255, 255, 255, 253, 255, 255, 254}),
        bytes({255, 253, 24, 83,  66,  58, 91, 255, 250, 24, 1,   255, 255, 240,
               255, 240, 93, 255, 250, 31, 0,  80,  0,   24, 255, 240, 255, 255}),
    };
    for (const std::string& stream : streams) {
        const Read whole = readStream({stream});
        std::vector<std::string> single;
        for (char ch : stream)
            single.emplace_back(1, ch);
        const Read bytewise = readStream(single);
        EXPECT_EQ(bytewise.replies, whole.replies);
        EXPECT_EQ(bytewise.data, whole.data);
        // The cuts a and b run over all pairs with a <= b, so empty first, middle and last chunks
        // all occur; the work grows with the square of the stream length.
        for (size_t a = 0; a <= stream.size(); ++a) {
            for (size_t b = a; b <= stream.size(); ++b) {
                const Read cut =
                    readStream({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)});
                ASSERT_EQ(cut.replies, whole.replies) << "cuts at " << a << " and " << b;
                ASSERT_EQ(cut.data, whole.data) << "cuts at " << a << " and " << b;
            }
        }
    }
    // The subnegotiations of the last stream are gone, its IAC IAC are one 255.
    EXPECT_EQ(readStream({streams.back()}).data, bytes({83, 66, 58, 91, 93, 255}));
}

// A host whose first byte is not IAC: its chunks are data, every byte, also
// where one begins with IAC or holds nothing but commands.
TEST(TelnetStream, ARawHostsChunksAreDataEveryByte) {
    // Each row's first chunk starts with a byte other than IAC, so the host is raw from then on.
    // No byte is removed or answered, even in later chunks that look like whole Telnet commands.
    expectRows({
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
        {"a chunk that begins with DO and goes on with data is data",
         {"A", bytes({255, 253, 24, 99, 100})},
         {},
         bytes({65, 255, 253, 24, 99, 100})},
        {"a chunk that begins with IAC IAC is data",
         {"A", bytes({255, 255, 101, 102})},
         {},
         bytes({65, 255, 255, 101, 102})},
        {"a chunk that begins with SB is data",
         {"A", bytes({255, 250, 24, 1, 255, 240, 103})},
         {},
         bytes({65, 255, 250, 24, 1, 255, 240, 103})},
        {"a chunk of nothing but commands is data",
         {"login: ", bytes({255, 253, 24, 255, 251, 3, 255, 241, 255, 251, 1})},
         {},
         "login: " + bytes({255, 253, 24, 255, 251, 3, 255, 241, 255, 251, 1})},
        {"a subnegotiation with commands is data",
         {"A", bytes({255, 253, 24, 255, 250, 24, 1, 255, 240})},
         {},
         bytes({65, 255, 253, 24, 255, 250, 24, 1, 255, 240})},
        {"commands with a cut one at the end are data",
         {"A", bytes({255, 253, 24, 255, 253})},
         {},
         bytes({65, 255, 253, 24, 255, 253})},
        {"a lone IAC is data", {"A", bytes({255})}, {}, bytes({65, 255})},
        {"a print job's chunks as TCP cut them",
         {"\x1b[5i", "ab", bytes({255, 253, 24, 99, 100}), bytes({255, 255, 101, 102}),
          "\x1b[4i\x1b\bK1\r"},
         {},
         "\x1b[5iab" + bytes({255, 253, 24, 99, 100, 255, 255, 101, 102}) + "\x1b[4i\x1b\bK1\r"},
    });
}

// Raster-like print data: dense with byte 255 and with the bytes of
// Telnet commands.
std::string raster(size_t size) {
    std::string data;
    uint32_t seed = 12345;
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step from a fixed seed, so the data is the same on every run. The
        // top bits give r in 0..9: r below 3 gives 255, about three bytes in ten, and each other r
        // picks one entry of shapes.
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 10;
        // Rebuilt on each pass because its sixth entry is a byte taken from the current seed.
        const int shapes[] = {253, 24, 250, 251, 241, static_cast<int>((seed >> 8) & 255), 1};
        data.push_back(static_cast<char>(r < 3 ? 255 : shapes[r - 3]));
    }
    return data;
}

// A raster-like print job from a raw host, dense with byte 255 and with
// bytes in the shape of Telnet commands, cut by TCP at any one place, byte
// by byte, or in sixty writes, arrives whole and is never answered.
TEST(TelnetStream, ARawHostsPrintJobKeepsEveryByteWhereverItIsCut) {
    // Starts with ESC rather than IAC, so the stream must treat this host as raw for the whole
    // job.
    const std::string job = "\x1b[5i" + raster(2000) + "\x1b[4i";
    for (size_t cut = 0; cut <= job.size(); ++cut) {
        const Read got = readStream({job.substr(0, cut), job.substr(cut)});
        ASSERT_TRUE(got.replies.empty()) << "cut at " << cut;
        ASSERT_EQ(got.data, job) << "cut at " << cut;
    }
    std::vector<std::string> single;
    for (char ch : job)
        single.emplace_back(1, ch);
    EXPECT_EQ(readStream(single).data, job);
    std::vector<std::string> sixty;
    // piece is the size divided by 60, rounded up; the job is 4 + 2000 + 4 = 2008 bytes, so piece
    // is 34, giving 59 reads of 34 bytes and a last one of 2, sixty in all.
    for (size_t at = 0, piece = (job.size() + 59) / 60; at < job.size(); at += piece)
        sixty.push_back(job.substr(at, piece));
    const Read got = readStream(sixty);
    EXPECT_TRUE(got.replies.empty());
    EXPECT_EQ(got.data, job);
}

// A raw host's print job written in pieces of 1 to 4 bytes: TCP hands over
// reads that hold nothing but bytes in the shape of Telnet commands (IAC SE,
// IAC DO 24, two two-byte commands in four bytes). Each is data like any
// other read, and the host is never answered.
TEST(TelnetStream, ARawHostsPrintJobInSmallWritesKeepsEveryByte) {
    // Blocks of twelve bytes, so that pieces of 2, 3 and 4 bytes cut each block
    // into commands of their own size.
    const std::string blocks = bytes({255, 240, 255, 241, 255, 249, 255, 255, 97, 98, 99, 100}) +
                               bytes({255, 253, 24, 255, 251, 1, 255, 254, 3, 120, 121, 122}) +
                               bytes({255, 240, 255, 241, 255, 242, 255, 243, 97, 98, 99, 100});
    // Each set of three blocks is 36 bytes; ten sets make 360, and 1680 raster bytes bring the
    // body to 2040. 1, 2, 3 and 4 all divide that, so every piece size stays aligned with the
    // blocks from start to end.
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += blocks;
    body += raster(1680);
    const std::string start = "\x1b[5i";
    const std::string end = "\x1b[4i\x1b\bK1\r";
    // The first read is always start, so the host is already raw before any piece shaped like a
    // command arrives.
    auto inPieces = [&](size_t size) {
        std::vector<std::string> reads = {start};
        for (size_t at = 0; at < body.size(); at += size)
            reads.push_back(body.substr(at, size));
        reads.push_back(end);
        return reads;
    };
    std::string flood;
    // Alternates DO and WILL for options 2 to 201, 90,000 bytes that a raw host's stream must pass
    // on whole as data with no reply.
    for (int i = 0; i < 30000; ++i)
        flood += bytes({255, i % 2 ? 251 : 253, 2 + i % 200});
    struct Row {
        const char* what;
        std::vector<std::string> reads;
    };
    const Row rows[] = {
        {"pieces of 1 byte", inPieces(1)},
        {"pieces of 2 bytes", inPieces(2)},
        {"pieces of 3 bytes", inPieces(3)},
        {"pieces of 4 bytes", inPieces(4)},
        {"a read that is exactly IAC SE", {start + "ab", bytes({255, 240}), "cd" + end}},
        {"a read that is exactly IAC DO 24", {start + "ab", bytes({255, 253, 24}), "cd" + end}},
        {"a read that is exactly IAC WILL ECHO", {start + "ab", bytes({255, 251, 1}), "cd" + end}},
        {"a read that is exactly IAC NOP", {start + "ab", bytes({255, 241}), "cd" + end}},
        {"a read of 30,000 option commands", {start, flood, end}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string sent;
        for (const std::string& read : row.reads)
            sent += read;
        const Read got = readStream(row.reads);
        EXPECT_TRUE(got.replies.empty()) << got.replies.size() << " replies";
        // Sizes are compared first, so a length mismatch shows up briefly before the full byte
        // comparison.
        EXPECT_EQ(got.data.size(), sent.size());
        EXPECT_EQ(got.data, sent);
    }
}

// Every reply of one chunk comes in the one result, in order.
TEST(TelnetStream, AFloodOfCommandsGivesEveryReplyInOrder) {
    zel::TelnetRefusal::Stream stream;
    std::string flood;
    std::string expected;
    for (int i = 0; i < 30000; ++i) {
        // Options run from 2 to 201, so option 1 never occurs and WILL ECHO's no-reply case stays
        // out. Each DO (253) expects WONT (252) and each WILL (251) expects DONT (254); e.g. i = 1
        // gives IAC WILL 3, answered IAC DONT 3.
        flood += bytes({255, i % 2 ? 251 : 253, 2 + i % 200});
        expected += bytes({255, i % 2 ? 254 : 252, 2 + i % 200});
    }
    const zel::TelnetRefusal::Result r = stream.read(flood);
    EXPECT_EQ(r.replies, expected);
    // Every byte of the flood belongs to a command, so neither the leading data nor the chunk's
    // tail may hold anything.
    EXPECT_EQ(r.leadingData + flood.substr(r.dataStart), "");
}

} // namespace
