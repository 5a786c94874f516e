// Any chunk from the host: the refusal never reads past it, answers only
// with three-byte WONT or DONT replies, leaves chunks that do not begin with
// IAC untouched, and accounts for every byte of the chunk in order: each is
// data, or part of a command that is answered or dropped, or the escaping
// IAC of a data byte 255. No data byte is lost, added or moved.
//
// And as the transport uses it, once per read: a stream without IAC, cut
// into reads wherever the input says, delivers the same bytes as the same
// stream in one read (the stream itself), each read in one receiving
// bracket.
//
// A connection's stream: the input read as a Telnet host's stream (one that
// opens with IAC) gives the data and replies of a byte-at-a-time reading
// of it, in one read, byte by byte and cut wherever the input says, through
// the stream reader and through the transport; and a raw host's stream (one
// that does not open with IAC) cut so that no read begins with IAC keeps
// every byte and is never answered.
#include "connections/TcpTransport.h"
#include "connections/TelnetRefusal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zel::TelnetRefusal::kIac;

void require(bool ok) {
    if (!ok)
        std::abort();
}

std::string reply(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Walks the commands in front of dataStart unit by unit and rebuilds what
// they must have given: the data bytes among them and the replies.
void checkAccounting(std::string_view chunk, const zel::TelnetRefusal::Result& r) {
    std::string data;
    std::vector<std::string> replies;
    std::size_t i = 0;
    while (i < r.dataStart) {
        require(static_cast<unsigned char>(chunk[i]) == kIac); // a byte of data taken as a command
        require(i + 1 < r.dataStart);
        const auto b = static_cast<unsigned char>(chunk[i + 1]);
        if (b == kIac) {
            data.push_back(static_cast<char>(kIac));
            i += 2;
        } else if (b >= zel::TelnetRefusal::kWill) {
            require(i + 2 < r.dataStart);
            const auto option = static_cast<unsigned char>(chunk[i + 2]);
            if (b == zel::TelnetRefusal::kDo || b == zel::TelnetRefusal::kDont)
                replies.push_back(reply(zel::TelnetRefusal::kWont, option));
            else if (b == zel::TelnetRefusal::kWill && option != zel::TelnetRefusal::kOptEcho)
                replies.push_back(reply(zel::TelnetRefusal::kDont, option));
            i += 3;
        } else if (b >= zel::TelnetRefusal::kFirstTwoByteCommand) {
            i += 2;
        } else {
            data.append(chunk.substr(i, 2));
            i += 2;
        }
    }
    require(i == r.dataStart);
    require(data == r.leadingData);
    require(replies == r.replies);

    // The commands end only where the rest cannot be one: a byte that is
    // not IAC, an IAC alone at the end, or a command cut by the end.
    if (r.dataStart < chunk.size() && static_cast<unsigned char>(chunk[r.dataStart]) == kIac) {
        const std::size_t left = chunk.size() - r.dataStart;
        const auto next = static_cast<unsigned char>(chunk[r.dataStart + (left > 1 ? 1 : 0)]);
        require(left == 1 || (left == 2 && next >= zel::TelnetRefusal::kWill));
    }
}

// The session's side of the transport: records the data bytes and checks
// the receiving bracket around each read.
struct Recorder : zel::ITcpOwner {
    std::string data;
    bool receivingFlag = false;
    std::size_t brackets = 0;

    void tcpConnected() override {}
    void tcpLost(const std::string&) override {}
    bool receiving() const override { return receivingFlag; }
    void setReceiving(bool value) override {
        require(value != receivingFlag);
        receivingFlag = value;
        if (value)
            ++brackets;
    }
    void receiveTermData(uint8_t ch) override {
        require(receivingFlag);
        data.push_back(static_cast<char>(ch));
    }
};

std::string deliveredThroughReads(const std::vector<std::string_view>& reads) {
    Recorder owner;
    auto transport = std::make_shared<zel::TcpTransport>(owner, zel::qtClock());
    for (std::string_view read : reads)
        transport->deliverChunk(read);
    require(owner.brackets == reads.size() && !owner.receivingFlag);
    return owner.data;
}

// Read lengths of 1 to 64 bytes, taken from the input in turn; with
// avoidIac a read never begins with IAC (the cut moves on past it).
std::vector<std::string_view> cutReads(std::string_view stream, const uint8_t* data, size_t size,
                                       bool avoidIac) {
    std::vector<std::string_view> reads;
    for (size_t pos = 0, k = 0; pos < stream.size(); ++k) {
        size_t len = std::min<size_t>(1 + data[k % size] % 64, stream.size() - pos);
        while (avoidIac && pos + len < stream.size() &&
               static_cast<unsigned char>(stream[pos + len]) == kIac)
            ++len;
        reads.push_back(stream.substr(pos, len));
        pos += len;
    }
    return reads;
}

void checkReadsWithoutIac(const uint8_t* data, size_t size) {
    std::string stream;
    for (size_t i = 0; i < size; ++i)
        if (data[i] != kIac)
            stream.push_back(static_cast<char>(data[i]));
    const std::vector<std::string_view> reads = cutReads(stream, data, size, false);
    const std::string whole = deliveredThroughReads({stream});
    require(whole == stream);
    require(deliveredThroughReads(reads) == whole);
}

struct Reading {
    std::vector<std::string> replies;
    std::string data;
    bool operator==(const Reading& o) const { return replies == o.replies && data == o.data; }
};

// A Telnet stream read one byte at a time, as the protocol reads it.
Reading telnetByBytes(std::string_view stream) {
    Reading out;
    int state = 0; // 0 data, 1 after IAC, 2 after IAC and a verb
    unsigned char verb = 0;
    for (char ch : stream) {
        const auto b = static_cast<unsigned char>(ch);
        if (state == 0) {
            if (b == kIac)
                state = 1;
            else
                out.data.push_back(ch);
        } else if (state == 1) {
            state = 0;
            if (b == kIac) {
                out.data.push_back(ch);
            } else if (b >= zel::TelnetRefusal::kWill) {
                verb = b;
                state = 2;
            } else if (b < zel::TelnetRefusal::kFirstTwoByteCommand) {
                out.data.push_back(static_cast<char>(kIac));
                out.data.push_back(ch);
            }
        } else {
            state = 0;
            if (verb == zel::TelnetRefusal::kDo || verb == zel::TelnetRefusal::kDont)
                out.replies.push_back(reply(zel::TelnetRefusal::kWont, b));
            else if (verb == zel::TelnetRefusal::kWill && b != zel::TelnetRefusal::kOptEcho)
                out.replies.push_back(reply(zel::TelnetRefusal::kDont, b));
        }
    }
    return out;
}

Reading throughStream(const std::vector<std::string_view>& reads) {
    zel::TelnetRefusal::Stream stream;
    Reading out;
    for (std::string_view read : reads) {
        zel::TelnetRefusal::Result r = stream.read(read);
        require(r.dataStart <= read.size());
        out.replies.insert(out.replies.end(), r.replies.begin(), r.replies.end());
        out.data += r.leadingData;
        out.data.append(read.substr(r.dataStart));
    }
    return out;
}

void checkTelnetSplits(const uint8_t* data, size_t size) {
    std::string stream(1, static_cast<char>(kIac));
    stream.append(reinterpret_cast<const char*>(data), size);
    const Reading expected = telnetByBytes(stream);
    require(throughStream({stream}) == expected);
    std::vector<std::string_view> bytewise;
    for (size_t i = 0; i < stream.size(); ++i)
        bytewise.push_back(std::string_view(stream).substr(i, 1));
    require(throughStream(bytewise) == expected);
    const std::vector<std::string_view> reads = cutReads(stream, data, size, false);
    require(throughStream(reads) == expected);
    // The transport delivers exactly the stream reader's data, each read in
    // its own bracket.
    require(deliveredThroughReads(reads) == expected.data);
}

void checkRawSplits(const uint8_t* data, size_t size) {
    std::string stream(reinterpret_cast<const char*>(data), size);
    if (static_cast<unsigned char>(stream[0]) == kIac)
        stream[0] = 'A';
    const std::vector<std::string_view> reads = cutReads(stream, data, size, true);
    const Reading got = throughStream(reads);
    require(got.replies.empty() && got.data == stream);
    require(deliveredThroughReads(reads) == stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view chunk(reinterpret_cast<const char*>(data), size);
    zel::TelnetRefusal::Result r = zel::TelnetRefusal::Refuse(chunk);
    require(r.dataStart <= size && r.replies.size() <= size / 3);
    if (size == 0 || data[0] != kIac)
        require(r.dataStart == 0 && r.replies.empty() && r.leadingData.empty());
    for (const std::string& rep : r.replies) {
        require(rep.size() == 3 && static_cast<unsigned char>(rep[0]) == kIac);
        const auto verb = static_cast<unsigned char>(rep[1]);
        require(verb == zel::TelnetRefusal::kWont || verb == zel::TelnetRefusal::kDont);
    }
    checkAccounting(chunk, r);
    checkReadsWithoutIac(data, size);
    if (size > 0) {
        checkTelnetSplits(data, size);
        checkRawSplits(data, size);
    }
    return 0;
}
