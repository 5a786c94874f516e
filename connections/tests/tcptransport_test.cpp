// The TCP transport against a loopback peer, with a recording owner in place
// of the session: Telnet refusal on the wire, the receiving bracket, lost
// connections and their texts.
#include "connections/TcpTransport.h"
#include "connections/tests/LoopbackPeer.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace loopback;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

struct Owner : zel::ITcpOwner {
    std::vector<std::string> events; // "connected", "lost <text>", "[" , "]", data as "d<byte>"
    std::string data;
    bool receivingFlag = false;
    std::function<void(uint8_t)> onByte;

    void tcpConnected() override { events.push_back("connected"); }
    void tcpLost(const std::string& text) override { events.push_back("lost " + text); }
    bool receiving() const override { return receivingFlag; }
    void setReceiving(bool v) override {
        receivingFlag = v;
        events.push_back(v ? "[" : "]");
    }
    void receiveTermData(uint8_t ch) override {
        data.push_back(static_cast<char>(ch));
        if (onByte)
            onByte(ch);
    }
    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

struct Link {
    Listener listener;
    Owner owner;
    zel::TcpTransport tcp{owner, zel::qtClock()};
    int peer = -1;
    Link() {
        tcp.open("127.0.0.1", listener.port);
        peer = listener.accept();
        waitUntil([&] { return owner.has("connected"); });
    }
    ~Link() { closeFd(peer); }
};

// The line that tells why a subnegotiation was taken as data, forgotten
// first: it is told once per process, and the test checks that once
// whatever ran before it.
std::string toldAfresh(const std::string& why) {
    const std::string text = "a Telnet subnegotiation " + why + " was taken as data";
    zel::forgetSwallowedErrorOnce("TcpTransport.dataArrival", {-1, text});
    return "TcpTransport.dataArrival: " + text + "\n";
}

TEST(TcpTransport, RefusesOptionsOnTheWireAndDeliversTheRest) {
    struct Row {
        const char* what;
        std::string chunk;
        std::string replies; // all replies as the peer reads them
        std::string data;
    };
    const std::vector<Row> rows = {
        {"DO terminal type", bytes({255, 253, 24}), bytes({255, 252, 24}), ""},
        {"WILL SGA then WILL ECHO then data", bytes({255, 251, 3, 255, 251, 1, 65, 66}),
         bytes({255, 254, 3}), "AB"},
        {"plain data", "login: ", "", "login: "},
        {"data among the commands keeps its place", bytes({255, 255, 255, 253, 24, 65}),
         bytes({255, 252, 24}), bytes({255, 65})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Link l;
        ASSERT_TRUE(l.owner.has("connected"));
        l.owner.events.clear();
        writeAll(l.peer, row.chunk);
        ASSERT_TRUE(waitUntil([&] { return l.owner.has("]"); }));
        EXPECT_EQ(l.owner.data, row.data);
        // The bracket is made also when nothing is left for it.
        EXPECT_EQ(l.owner.events.front(), "[");
        if (!row.replies.empty())
            EXPECT_EQ(readSome(l.peer, row.replies.size(), 2000), row.replies);
        else
            EXPECT_EQ(readSome(l.peer, 1, 100), "");
    }
}

// Counts the socket's sends (each reports its progress once) and passes
// every report on to the transport.
struct SendCounter : zel::net::ISocketServer {
    explicit SendCounter(zel::TcpTransport& t) : tcp(t) {}
    zel::TcpTransport& tcp;
    int sends = 0;
    void OnClose(int16_t i) override { tcp.OnClose(i); }
    void OnConnect(int16_t i) override { tcp.OnConnect(i); }
    void OnConnectionRequest(int16_t i, int32_t id) override { tcp.OnConnectionRequest(i, id); }
    void OnDataArrival(int16_t i, int32_t n) override { tcp.OnDataArrival(i, n); }
    void OnError(int16_t i, int16_t n, std::string& d, int32_t sc, const std::string& s,
                 const std::string& hf, int32_t hc, bool& cd) override {
        tcp.OnError(i, n, d, sc, s, hf, hc, cd);
    }
    void OnSendComplete(int16_t i) override { tcp.OnSendComplete(i); }
    void OnSendProgress(int16_t i, int32_t sent, int32_t left) override {
        ++sends;
        tcp.OnSendProgress(i, sent, left);
    }
};

// Mended: the replies to one chunk go out in one write, in order, not one
// write per command.
TEST(TcpTransport, TheRepliesToAChunkGoOutInOneWrite) {
    Link l;
    SendCounter counter(l.tcp);
    l.tcp.socket()->SetCallback(1, &counter);
    std::string flood;
    std::string replies;
    for (int i = 0; i < 1000; ++i) {
        flood += bytes({255, i % 2 ? 251 : 253, 2 + i % 200});
        replies += bytes({255, i % 2 ? 254 : 252, 2 + i % 200});
    }
    l.tcp.deliverChunk(flood);
    EXPECT_EQ(counter.sends, 1);
    EXPECT_EQ(readSome(l.peer, replies.size(), 2000), replies);
    EXPECT_EQ(l.owner.data, "");
    l.tcp.socket()->SetCallback(1, &l.tcp);
}

// A subnegotiation that passes its bound is shown as data, and the reason
// is told once on standard error.
TEST(TcpTransport, ASubnegotiationPastItsBoundIsToldOnce) {
    Link l;
    const std::string endless =
        bytes({255, 250, 24}) + std::string(zel::TelnetRefusal::kMaxSubnegotiation, 'p');
    const std::string told = toldAfresh("longer than 1024 bytes");
    testing::internal::CaptureStderr();
    l.tcp.deliverChunk(bytes({255, 251, 1}) + endless);
    l.tcp.deliverChunk(endless);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(l.owner.data, endless + endless);
    EXPECT_EQ(err, told);
}

// A subnegotiation the host leaves unfinished holds nothing back for good:
// a second after its last byte its bytes are data, in their place, and the
// reason is told once. One that ends in time is dropped whole.
TEST(TcpTransport, ASubnegotiationLeftUnfinishedIsDataASecondLater) {
    Owner owner;
    zeltest::ManualClock clock;
    auto tcp = std::make_shared<zel::TcpTransport>(owner, clock);
    const std::string sb = bytes({255, 250, 24, 1});
    tcp->deliverChunk(bytes({255, 251, 1}) + "ab" + sb);
    tcp->deliverChunk(bytes({255, 240}) + "c" + sb + "login: ");
    EXPECT_EQ(owner.data, "abc");
    clock.advance(999);
    tcp->deliverChunk("x"); // the wait starts again
    clock.advance(999);
    EXPECT_EQ(owner.data, "abc");
    const std::string told = toldAfresh("left unfinished for a second");
    testing::internal::CaptureStderr();
    owner.events.clear();
    clock.advance(1);
    EXPECT_EQ(owner.data, "abc" + sb + "login: x");
    EXPECT_EQ(owner.events, (std::vector<std::string>{"[", "]"}));
    // The stream reads on from there: IAC SE alone is a command, dropped.
    tcp->deliverChunk(bytes({255, 240}) + "y" + sb);
    clock.advance(1000);
    EXPECT_EQ(owner.data, "abc" + sb + "login: xy" + sb);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
    tcp->detach();
}

// Mended: bytes that arrive while a chunk is being delivered follow it at
// once instead of waiting for a later arrival.
TEST(TcpTransport, BytesArrivingDuringADeliveryFollowIt) {
    Link l;
    l.owner.events.clear();
    bool sentMore = false;
    l.owner.onByte = [&](uint8_t) {
        if (sentMore)
            return;
        sentMore = true;
        writeAll(l.peer, "BC");
        // A receiver that lets pending events run in the middle of a chunk.
        waitUntil([&] { return l.tcp.socket()->BytesReceived() > 0; }, 2000);
    };
    writeAll(l.peer, "A");
    ASSERT_TRUE(waitUntil([&] { return l.owner.data == "ABC"; }, 3000)) << l.owner.data;
    EXPECT_EQ(l.owner.events, (std::vector<std::string>{"[", "]", "[", "]"}));
}

TEST(TcpTransport, HostClosingIsReportedWithItsText) {
    Link l;
    writeAll(l.peer, "bye");
    closeFd(l.peer);
    l.peer = -1;
    ASSERT_TRUE(waitUntil([&] { return l.owner.events.back().rfind("lost", 0) == 0; }));
    EXPECT_EQ(l.owner.data, "bye");
    EXPECT_EQ(l.owner.events.back(), "lost Connection closed by the remote computer.");
}

TEST(TcpTransport, RefusalIsReportedWithNumberAndText) {
    Owner owner;
    zel::TcpTransport tcp(owner, zel::qtClock());
    const int port = unusedPort();
    tcp.open("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] { return !owner.events.empty(); }));
    // The text names the place it was refused at.
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{
                  "lost 10061 - Connection refused (127.0.0.1:" + std::to_string(port) + ")"}));
}

TEST(TcpTransport, BreakIsByte28AndOwnCloseIsQuiet) {
    Link l;
    l.tcp.sendData("LIST\r");
    l.tcp.sendBreak();
    EXPECT_EQ(readSome(l.peer, 6), "LIST\r\x1c");
    l.tcp.close();
    EXPECT_FALSE(l.tcp.hasSocket());
    EXPECT_EQ(readToEnd(l.peer, 2000), "");
    spin(50);
    EXPECT_FALSE(l.owner.has("lost Connection closed by the remote computer."));
    EXPECT_THROW(l.tcp.sendData("x"), zel::ZelError);
}

TEST(TcpTransport, DetachedTransportReportsNothing) {
    Link l;
    l.owner.events.clear();
    l.tcp.detach();
    writeAll(l.peer, "late");
    closeFd(l.peer);
    l.peer = -1;
    spin(200);
    EXPECT_TRUE(l.owner.events.empty());
}

} // namespace
