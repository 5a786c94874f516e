// A connection's stream through the Telnet refusal and the TCP transport.
//
// A Telnet host's stream (one that opens with IAC) gives the data and
// replies of a byte-at-a-time reading of it, in one read, byte by byte and
// cut wherever the input says, through the stream reader and through the
// transport; the replies are three-byte WONT or DONT answers. A
// subnegotiation left unfinished at the end is data a second later.
//
// A raw host's stream (one that does not open with IAC), cut wherever the
// input says: each read is data, every byte of it in order, shown at once,
// and nothing is ever answered.
//
// A stream without IAC, cut into reads wherever the input says, delivers
// the same bytes as the same stream in one read, each read in one receiving
// bracket.
#include "connections/TcpTransport.h"
#include "connections/TelnetRefusal.h"
#include "testsupport/ManualClock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace tr = zel::TelnetRefusal;
using tr::kIac;

void require(bool ok) {
    if (!ok)
        std::abort();
}

std::string reply(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The answer the protocol gives one option command (empty for none).
std::string answerOf(unsigned char verb, unsigned char option) {
    if (verb == tr::kDo || verb == tr::kDont)
        return reply(tr::kWont, option);
    if (verb == tr::kWill && option != tr::kOptEcho)
        return reply(tr::kDont, option);
    return {};
}

void checkReplies(const std::string& replies) {
    require(replies.size() % 3 == 0);
    for (size_t i = 0; i < replies.size(); i += 3) {
        require(static_cast<unsigned char>(replies[i]) == kIac);
        const auto verb = static_cast<unsigned char>(replies[i + 1]);
        require(verb == tr::kWont || verb == tr::kDont);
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

// The data the transport delivers for the reads, and a second after them.
std::string deliveredThroughReads(const std::vector<std::string_view>& reads) {
    Recorder owner;
    zeltest::ManualClock clock;
    auto transport = std::make_shared<zel::TcpTransport>(owner, clock);
    for (std::string_view read : reads)
        transport->deliverChunk(read);
    require(owner.brackets == reads.size() && !owner.receivingFlag);
    clock.advance(zel::TcpTransport::kSubnegotiationWaitMs);
    require(owner.brackets <= reads.size() + 1 && !owner.receivingFlag);
    return owner.data;
}

// Read lengths of 1 to 64 bytes, taken from the input in turn.
std::vector<std::string_view> cutReads(std::string_view stream, const uint8_t* data, size_t size) {
    std::vector<std::string_view> reads;
    for (size_t pos = 0, k = 0; pos < stream.size(); ++k) {
        const size_t len = std::min<size_t>(1 + data[k % size] % 64, stream.size() - pos);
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
    const std::vector<std::string_view> reads = cutReads(stream, data, size);
    const std::string whole = deliveredThroughReads({stream});
    require(whole == stream);
    require(deliveredThroughReads(reads) == whole);
}

struct Reading {
    std::string replies;
    std::string data;
    std::string unfinished; // a subnegotiation the stream ends inside
    bool operator==(const Reading& o) const { return replies == o.replies && data == o.data; }
};

// A Telnet stream read one byte at a time, as the protocol reads it, with
// the bound on a subnegotiation.
Reading telnetByBytes(std::string_view stream) {
    enum { Data, Iac, Verb, Sub, SubIac } state = Data;
    Reading out;
    unsigned char verb = 0;
    std::string held;
    for (char ch : stream) {
        const auto b = static_cast<unsigned char>(ch);
        switch (state) {
        case Data:
            if (b == kIac)
                state = Iac;
            else
                out.data.push_back(ch);
            break;
        case Iac:
            state = Data;
            if (b == kIac) {
                out.data.push_back(ch);
            } else if (b == tr::kSb) {
                held = {static_cast<char>(kIac), static_cast<char>(tr::kSb)};
                state = Sub;
            } else if (b >= tr::kWill) {
                verb = b;
                state = Verb;
            } else if (b < tr::kFirstTwoByteCommand) {
                out.data.push_back(static_cast<char>(kIac));
                out.data.push_back(ch);
            }
            break;
        case Verb:
            state = Data;
            out.replies += answerOf(verb, b);
            break;
        case Sub:
        case SubIac:
            held.push_back(ch);
            if (state == SubIac && b == tr::kSe) {
                held.clear();
                state = Data;
                break;
            }
            state = state == Sub && b == kIac ? SubIac : Sub;
            if (held.size() >= tr::kMaxSubnegotiation) {
                out.data += held;
                held.clear();
                state = Data;
            }
            break;
        }
    }
    out.unfinished = held;
    return out;
}

Reading throughStream(const std::vector<std::string_view>& reads) {
    tr::Stream stream;
    Reading out;
    for (std::string_view read : reads) {
        tr::Result r = stream.read(read);
        require(r.dataStart <= read.size());
        checkReplies(r.replies);
        out.replies += r.replies;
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
    const std::vector<std::string_view> reads = cutReads(stream, data, size);
    require(throughStream(reads) == expected);
    // The transport delivers exactly the stream reader's data, each read in
    // its own bracket, and an unfinished subnegotiation a second later.
    require(deliveredThroughReads(reads) == expected.data + expected.unfinished);
}

void checkRawSplits(const uint8_t* data, size_t size) {
    std::string stream(reinterpret_cast<const char*>(data), size);
    if (static_cast<unsigned char>(stream[0]) == kIac)
        stream[0] = 'A';
    const std::vector<std::string_view> reads = cutReads(stream, data, size);
    const Reading expected{{}, stream, {}};
    require(throughStream(reads) == expected);
    require(deliveredThroughReads(reads) == stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkReadsWithoutIac(data, size);
    if (size > 0) {
        checkTelnetSplits(data, size);
        checkRawSplits(data, size);
    }
    return 0;
}
