/*
 * Tests CSocket over real loopback sockets and checks the MSocketSupport error texts and number
 * mapping. Recorder implements ISocketServer and logs each callback as a short string, and can
 * drain data through GetData from inside OnDataArrival. Connected wires a fresh socket to a
 * Listener peer and returns once the connect event has been seen. Events arrive asynchronously, so
 * tests poll with waitUntil, or wait with spin before checking that something did not happen.
 * ManualClock drives the connect time-out without real waiting, and HangingListener provides a
 * listener that never answers.
 */
#include "connections/CSocket.h"
#include "connections/MSocketSupport.h"
#include "connections/tests/LoopbackPeer.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using zel::net::CSocket;
using zel::net::ISocketServer;

using namespace loopback;

namespace {

// Records every notification in order, as "connect", "data:5", "error:10061" ...
struct Recorder : ISocketServer {
    // Each notification as a string, in the order received.
    std::vector<std::string> events;
    std::string lastErrorText;
    std::string lastErrorSource;
    CSocket* socket = nullptr;
    // When set and socket is wired, OnDataArrival takes every announced byte, so the socket's
    // buffer stays empty. Tests that inspect BytesReceived clear it.
    bool takeData = true;
    std::string received;

    void OnClose(int16_t) override { events.push_back("close"); }
    void OnConnect(int16_t) override { events.push_back("connect"); }
    void OnConnectionRequest(int16_t, int32_t id) override {
        events.push_back("request:" + std::to_string(id));
    }
    // Calling GetData with the announced total drains exactly what this event reported, appending
    // it to received.
    void OnDataArrival(int16_t, int32_t total) override {
        events.push_back("data:" + std::to_string(total));
        if (takeData && socket) {
            std::string got;
            socket->GetData(got, total);
            received += got;
        }
    }
    // Tests check only the number, the text and the source. The other arguments are asserted to
    // hold their empty values on every error.
    void OnError(int16_t, int16_t number, std::string& description, int32_t scode,
                 const std::string& source, const std::string& helpFile, int32_t helpContext,
                 bool& cancelDisplay) override {
        events.push_back("error:" + std::to_string(number));
        lastErrorText = description;
        lastErrorSource = source;
        EXPECT_EQ(scode, 0);
        EXPECT_EQ(helpFile, "");
        EXPECT_EQ(helpContext, 0);
        EXPECT_FALSE(cancelDisplay);
    }
    void OnSendComplete(int16_t) override { events.push_back("sent"); }
    void OnSendProgress(int16_t, int32_t sent, int32_t left) override {
        events.push_back("progress:" + std::to_string(sent) + "/" + std::to_string(left));
    }
    // Looks for an exact entry anywhere in the log, so tests can wait for one event whatever came
    // before it.
    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

struct Connected {
    Listener listener;
    Recorder rec;
    // Held in a unique_ptr so a test can destroy the socket early with reset.
    std::unique_ptr<CSocket> sock = std::make_unique<CSocket>();
    int peer = -1;

    // The callback is set before Connect so no event is missed, and construction returns only
    // after the connect event has been logged.
    Connected() {
        rec.socket = sock.get();
        sock->SetCallback(1, &rec);
        sock->SetRemoteHost("127.0.0.1");
        sock->SetRemotePort(listener.port);
        sock->Connect();
        peer = listener.accept();
        waitUntil([&] { return rec.has("connect"); });
    }
    // Tests that close the peer themselves set peer to -1 before this runs.
    ~Connected() { closeFd(peer); }
};

// Socket errors use the Windows-style numbers. ECONNREFUSED maps to 10061, and a number with no
// text reads "Unknown error.".
TEST(SocketErrors, TextsAndNumberMapping) {
    using namespace zel::MSocketSupport;
    EXPECT_EQ(GetErrorDescription(10061), "Connection refused.");
    EXPECT_EQ(GetErrorDescription(11001), "Host not found.");
    EXPECT_EQ(GetErrorDescription(10047), "Address family not supported by protocol family.");
    for (int unknown : {0, 10059, 10062, 40006})
        EXPECT_EQ(GetErrorDescription(unknown), "Unknown error.") << unknown;
    const std::vector<std::pair<int, int>> errnos = {
        {EPIPE, 10053},        {ECONNRESET, 10054},  {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
        {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EMFILE, 10024},       {EADDRINUSE, 10048},
        {EAGAIN, 10035},       {ENOTCONN, 10057},    {ENOTSOCK, 10038},     {EINPROGRESS, 10036}};
    // Each errno in the table must map to the number paired with it.
    for (auto [e, n] : errnos)
        EXPECT_EQ(ErrorFromErrno(e), n) << e;
    EXPECT_EQ(ErrorFromLookup(EAI_NONAME, 0), 11001);
    EXPECT_EQ(ErrorFromLookup(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(ErrorFromLookup(EAI_FAIL, 0), 11003);
    // For EAI_SYSTEM the errno passed as the second argument decides, so it maps the same way
    // ECONNREFUSED does.
    EXPECT_EQ(ErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
    // Values fold as 16-bit two's complement: 65535 becomes -1 and 32768 becomes -32768. 65536 is
    // outside the range and raises ZelError.
    EXPECT_EQ(UnsignedToInteger(65535), -1);
    EXPECT_EQ(UnsignedToInteger(32768), -32768);
    EXPECT_EQ(IntegerToUnsigned(-1), 65535);
    EXPECT_THROW(UnsignedToInteger(65536), zel::ZelError);
}

TEST(CSocket, ConnectsExchangesAndReportsSendsAfterTheCall) {
    Connected c;
    ASSERT_TRUE(c.rec.has("connect"));
    EXPECT_EQ(c.sock->State(), CSocket::kConnected);
    EXPECT_EQ(c.sock->LocalIP(), "127.0.0.1");
    EXPECT_GT(c.sock->LocalPort(), 0);

    // Clearing the log leaves only the events that this send raises.
    c.rec.events.clear();
    c.sock->SendData("hello");
    // The whole buffer went at once: progress inside the call, completion later.
    EXPECT_EQ(c.rec.events, std::vector<std::string>{"progress:5/0"});
    EXPECT_TRUE(waitUntil([&] { return c.rec.has("sent"); }));
    EXPECT_EQ(readSome(c.peer, 5), "hello");

    writeAll(c.peer, "world");
    EXPECT_TRUE(waitUntil([&] { return c.rec.received == "world"; }));
    // The Recorder took the bytes inside OnDataArrival, so nothing remains buffered.
    EXPECT_EQ(c.sock->BytesReceived(), 0);
}

TEST(CSocket, PeekKeepsAndGetTakesUpToTheLimit) {
    Connected c;
    c.rec.takeData = false;
    writeAll(c.peer, "abcdef");
    // Polls until all six bytes are buffered, since they may arrive across more than one event.
    ASSERT_TRUE(waitUntil([&] { return c.sock->BytesReceived() == 6; }));
    std::string got;
    // PeekData copies without removing anything, so the count stays at 6.
    c.sock->PeekData(got);
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(c.sock->BytesReceived(), 6);
    c.sock->GetData(got, 2);
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(c.sock->BytesReceived(), 4);
    c.sock->GetData(got, 99); // above the count: everything
    EXPECT_EQ(got, "cdef");
    EXPECT_EQ(c.sock->BytesReceived(), 0);
}

TEST(CSocket, PeerCloseReportsRemainingDataThenClose) {
    Connected c;
    c.rec.events.clear();
    // Data written before the close must be delivered before the close event, and close must be
    // the last event logged.
    writeAll(c.peer, "last words");
    closeFd(c.peer);
    c.peer = -1;
    ASSERT_TRUE(waitUntil([&] { return c.rec.has("close"); }));
    EXPECT_EQ(c.rec.received, "last words");
    EXPECT_EQ(c.rec.events.back(), "close");
    EXPECT_EQ(c.sock->State(), CSocket::kClosed);
    EXPECT_EQ(c.sock->SocketHandle(), -1);
}

TEST(CSocket, OwnCloseIsNotReported) {
    Connected c;
    // Our own close leaves the socket closing until the peer's side ends. After the peer closes,
    // the state becomes closed without any close event.
    c.sock->CloseSocket();
    EXPECT_EQ(c.sock->State(), CSocket::kClosing);
    EXPECT_EQ(readToEnd(c.peer, 2000), ""); // the peer sees the end of our output
    closeFd(c.peer);
    c.peer = -1;
    ASSERT_TRUE(waitUntil([&] { return c.sock->State() == CSocket::kClosed; }));
    // Gives a late close event time to arrive before its absence is checked.
    spin(50);
    EXPECT_FALSE(c.rec.has("close"));
}

// Mended: a socket whose close fails (here its descriptor is already gone)
// is destroyed without an exception leaving the destructor.
TEST(CSocket, ADestructorWhoseCloseFailsDoesNotThrow) {
    Connected c;
    ASSERT_EQ(::close(c.sock->SocketHandle()), 0);
    EXPECT_NO_THROW(c.sock.reset());
}

TEST(CSocket, CloseOfAnUnconnectedSocketIsImmediate) {
    Recorder rec;
    CSocket s;
    s.SetCallback(1, &rec);
    s.SetRemoteHost("127.0.0.1");
    s.SetRemotePort(unusedPort());
    // Connecting to an unused port and closing at once goes straight to closed with no handle. The
    // refusal is never reported, and the 100 ms wait checks for that.
    s.Connect();
    s.CloseSocket();
    EXPECT_EQ(s.State(), CSocket::kClosed);
    EXPECT_EQ(s.SocketHandle(), -1);
    spin(100);
    EXPECT_TRUE(rec.events.empty());
}

TEST(CSocket, RefusedConnectionIsAnErrorEvent) {
    Recorder rec;
    CSocket s;
    s.SetCallback(1, &rec);
    // No listener is on the port, so the kernel refuses the connection and the failure arrives as
    // an event rather than an exception.
    s.Connect("127.0.0.1", unusedPort());
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }));
    EXPECT_EQ(rec.events, std::vector<std::string>{"error:10061"});
    EXPECT_EQ(rec.lastErrorText, "Connection refused.");
    EXPECT_EQ(rec.lastErrorSource, "");
    EXPECT_EQ(s.State(), CSocket::kError);
    EXPECT_EQ(s.SocketHandle(), -1);
}

TEST(CSocket, EventsWithoutACallbackIndex) {
    Listener l;
    Recorder rec;
    CSocket s;
    s.SetCallback(0, &rec); // index 0: the object's own events, not the callback
    int connects = 0;
    // The object's own ConnectEvent signal fires instead, and it is counted through a Qt
    // connection.
    QObject::connect(&s, &CSocket::ConnectEvent, [&] { ++connects; });
    s.Connect("127.0.0.1", l.port);
    int peer = l.accept();
    EXPECT_TRUE(waitUntil([&] { return connects == 1; }));
    EXPECT_TRUE(rec.events.empty());
    closeFd(peer);
}

TEST(CSocket, MethodFailuresAreRaisedWithTheirSource) {
    CSocket s;
    try {
        // SendData on a socket that never connected raises 40006, with CSocket.SendData as its
        // source.
        s.SendData("x");
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), 40006);
        EXPECT_EQ(e.description(),
                  "Wrong protocol or connection state for the requested transaction or request.");
        EXPECT_EQ(e.source(), "CSocket.SendData");
    }
    try {
        // Connect with no host set raises 10049; its source names the class twice.
        s.Connect();
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), 10049);
        EXPECT_EQ(e.description(), "Cannot assign requested address.");
        EXPECT_EQ(e.source(), "CSocket.CSocket.Connect");
    }
    CSocket t;
    // Port 70000 lies outside the 16-bit port range, so Connect must raise.
    EXPECT_THROW(t.Connect("127.0.0.1", 70000), zel::ZelError);
}

TEST(CSocket, ProtocolIsFixedOnceTheSocketExists) {
    CSocket s;
    // Before Connect creates the socket the protocol can change. After that, SetProtocol is
    // ignored and the protocol stays TCP.
    s.SetProtocol(CSocket::kUdp);
    EXPECT_EQ(s.Protocol(), CSocket::kUdp);
    s.SetProtocol(CSocket::kTcp);
    s.Connect("127.0.0.1", unusedPort());
    s.SetProtocol(CSocket::kUdp);
    EXPECT_EQ(s.Protocol(), CSocket::kTcp);
}

// Mended: a second SendData while the first is still waiting adds to the
// buffer instead of throwing the waiting bytes away.
TEST(CSocket, SendDataWhileBytesWaitAppends) {
    Connected c;
    // 8 MiB with a letter every 4096 bytes that cycles through the alphabet, so a missing or
    // misordered block changes the comparison.
    std::string big(8u << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    c.sock->SendData(big);
    // The buffer must be large enough that some bytes are still waiting when the second call
    // comes.
    ASSERT_GT(c.sock->PendingSendBytes(), 0u) << "the peer took everything at once";
    c.sock->SendData("TAIL");
    // Reads everything with a 20 s limit. The tail must follow the big buffer exactly.
    std::string got = readSome(c.peer, big.size() + 4, 20000);
    ASSERT_EQ(got.size(), big.size() + 4);
    EXPECT_TRUE(got.compare(0, big.size(), big) == 0);
    EXPECT_EQ(got.substr(big.size()), "TAIL");
    EXPECT_TRUE(waitUntil([&] { return c.rec.has("sent"); }));
}

// The receive buffer has a bound: a listener that takes nothing holds the
// peer back instead of letting the buffer grow; taking data resumes reading
// and nothing is lost or reordered.
TEST(CSocket, ReceiveBufferIsBoundedAndResumes) {
    Connected c;
    c.rec.takeData = false;
    // Three times the receive limit, filled with varying bytes so that loss or reordering shows in
    // the final comparison.
    std::string big(CSocket::kReceiveLimit * 3, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 65536);
    std::thread writer([&] { writeAll(c.peer, big); });
    // Waits until the buffer reaches the limit. After 100 ms more it must not have gone past the
    // limit while the writer thread is blocked.
    ASSERT_TRUE(waitUntil(
        [&] { return c.sock->BytesReceived() >= static_cast<int32_t>(CSocket::kReceiveLimit); },
        10000));
    spin(100);
    EXPECT_EQ(c.sock->BytesReceived(), static_cast<int32_t>(CSocket::kReceiveLimit));
    std::string all;
    // Each poll drains the buffer. Reading resumes only because data is taken, and that lets the
    // writer finish.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::string part;
            c.sock->GetData(part);
            all += part;
            return all.size() >= big.size();
        },
        20000));
    // The writer is joined before the comparison, so it has finished writing and no longer touches
    // big or the peer.
    writer.join();
    EXPECT_TRUE(all == big);
}

// Mended: what waits to be sent has a bound. A peer that sends but does not
// read holds our output back; past the bound the socket stops reading from
// the peer (back-pressure, nothing dropped) until the output drains, and
// then reading resumes with everything in order.
TEST(CSocket, ReadingPausesWhileTheSendBacklogIsOverItsBound) {
    Connected c;
    c.rec.takeData = true;
    // 8 MiB more than the send limit, so the pending bytes stay over the bound while the peer
    // reads nothing.
    std::string big(CSocket::kSendLimit + (8u << 20), '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    c.sock->SendData(big);
    // If the kernel had taken everything, the backlog would never pass the bound and the check
    // below would be meaningless.
    ASSERT_GE(c.sock->PendingSendBytes(), CSocket::kSendLimit) << "the kernel took it all";
    // These bytes reach the socket while the backlog is over the bound, so it must not read them
    // yet.
    writeAll(c.peer, "while full");
    spin(300);
    EXPECT_EQ(c.rec.received, "") << "read although the output could not drain";
    std::string got;
    // A reader thread drains the peer. The backlog then falls, and the waiting text is read in
    // order.
    std::thread reader([&] { got = readSome(c.peer, big.size(), 20000); });
    ASSERT_TRUE(waitUntil([&] { return c.rec.received == "while full"; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return c.sock->PendingSendBytes() == 0; }, 20000));
    reader.join();
    EXPECT_TRUE(got == big);
}

// Mended: a receive that fails ends the connection with the error event.
TEST(CSocket, ResetByPeerIsAnErrorEvent) {
    Connected c;
    c.rec.events.clear();
    // Sends data the peer never reads before the peer resets the connection.
    c.sock->SendData("unread by the peer");
    resetClose(c.peer);
    c.peer = -1;
    // Waits past any send progress or completion events for the event that ends the connection,
    // which must be error 10054.
    ASSERT_TRUE(waitUntil([&] {
        return !c.rec.events.empty() && c.rec.events.back() != "sent" &&
               c.rec.events.back().rfind("progress", 0) != 0;
    }));
    EXPECT_EQ(c.rec.events.back(), "error:10054");
    EXPECT_EQ(c.rec.lastErrorText, "Connection reset by peer.");
    EXPECT_EQ(c.sock->SocketHandle(), -1);
}

// Sending to a peer that has gone is an error number, never SIGPIPE.
TEST(CSocket, SendAfterThePeerWentRaisesNoSignal) {
    Connected c;
    resetClose(c.peer);
    c.peer = -1;
    bool failed = false;
    // Sends up to 50 times, since the first sends may still be accepted into the kernel buffer.
    // The failure shows either as an exception from SendData or as an error event that clears the
    // handle.
    for (int i = 0; i < 50 && !failed && c.sock->SocketHandle() != -1; ++i) {
        try {
            c.sock->SendData("ping");
        } catch (const zel::ZelError& e) {
            failed = true;
            EXPECT_TRUE(e.number() == 10053 || e.number() == 10054) << e.number();
        }
        spin(5);
    }
    EXPECT_TRUE(failed || c.rec.has("error:10054"));
}

// Mended: a socket that cannot be made fails the connect with its number.
TEST(CSocket, SocketThatCannotBeMadeIsReported) {
    // The lowest free descriptor is found with dup and close, and the soft limit is set to it, so
    // creating the socket fails with EMFILE, which maps to 10024.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    int probe = ::dup(0);
    ::close(probe);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe); // every descriptor from here on fails
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int number = 0;
    std::string source;
    {
        CSocket s;
        try {
            s.Connect("127.0.0.1", 9);
        } catch (const zel::ZelError& e) {
            number = e.number();
            source = e.source();
        }
    }
    // The old limit is restored before any expectation is checked, so a failure cannot leave later
    // tests short of descriptors.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(number, 10024);
    EXPECT_EQ(source, "CSocket.CSocket.Connect");
}

// A listener whose queue is full lets further connection requests hang.
struct HangingListener {
    Listener listener{0};
    std::vector<int> fillers;
    HangingListener() {
        // Four nonblocking connects that are never accepted occupy the listener's queue. Their
        // results are not checked, since they only need to stay open.
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(listener.port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers.push_back(fd);
        }
        // Gives the pending connects time to settle in the queue before the socket under test
        // connects.
        spin(50);
    }
    ~HangingListener() {
        for (int fd : fillers)
            closeFd(fd);
    }
};

TEST(CSocket, ConnectWithoutAnswerTimesOut) {
    HangingListener hanging;
    zeltest::ManualClock clock;
    Recorder rec;
    CSocket s(clock);
    s.SetCallback(1, &rec);
    s.Connect("127.0.0.1", hanging.listener.port);
    // One millisecond short of the time-out, nothing may be reported. The final millisecond must
    // produce the 10060 error.
    clock.advance(CSocket::kConnectTimeoutMs - 1);
    spin(20);
    EXPECT_TRUE(rec.events.empty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }, 5000));
    EXPECT_EQ(rec.events, std::vector<std::string>{"error:10060"});
    EXPECT_EQ(rec.lastErrorText, "Connection timed out.");
}

// The time-out rule once on the real clock, with a shortened time-out.
TEST(CSocket, ConnectWithoutAnswerTimesOutOnTheRealClock) {
    HangingListener hanging;
    Recorder rec;
    CSocket s;
    s.SetCallback(1, &rec);
    // A 400 ms time-out keeps the real-clock run short.
    s.SetConnectTimeout(400);
    s.Connect("127.0.0.1", hanging.listener.port);
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }, 5000));
    EXPECT_EQ(rec.events, std::vector<std::string>{"error:10060"});
    EXPECT_EQ(rec.lastErrorText, "Connection timed out.");
}

TEST(CSocket, HostNameIsLookedUpThenConnected) {
    Listener l;
    Recorder rec;
    CSocket s;
    s.SetCallback(1, &rec);
    s.Connect("localhost", l.port);
    // A host name puts the socket into the resolving state straight after Connect, before any
    // connection is made.
    EXPECT_EQ(s.State(), CSocket::kResolving);
    int peer = l.accept();
    ASSERT_TRUE(waitUntil([&] { return rec.has("connect"); }));
    EXPECT_EQ(s.RemoteHostIP(), "127.0.0.1");
    closeFd(peer);
}

TEST(CSocket, UnknownHostIsAnErrorEvent) {
    Recorder rec;
    CSocket s;
    s.SetCallback(1, &rec);
    s.Connect("no-such-host.invalid", 23);
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }, 20000));
    // Without a resolver the answer may be "try again" rather than "no such name".
    EXPECT_TRUE(rec.events[0] == "error:11001" || rec.events[0] == "error:11002") << rec.events[0];
    EXPECT_EQ(s.State(), CSocket::kError);
}

TEST(CSocket, LookupThatOutlivesItsSocketIsDropped) {
    Listener l;
    {
        Recorder rec;
        auto s = std::make_unique<CSocket>();
        s->SetCallback(1, &rec);
        s->Connect("localhost", l.port);
        // Connect with a name registers one pending lookup. Destroying the socket must remove it,
        // so no connection is made when the answer arrives later.
        EXPECT_EQ(zel::MSocketSupport::PendingLookups(), 1);
        s.reset();
        EXPECT_EQ(zel::MSocketSupport::PendingLookups(), 0);
    }
    spin(300); // the reply arrives and finds no one
    // accept within 50 ms finds no connection, and RegisteredCount shows that no socket is left
    // registered.
    EXPECT_EQ(l.accept(50), -1);
    EXPECT_EQ(zel::MSocketSupport::RegisteredCount(), 0);
}

TEST(CSocket, ListenAndAcceptOnLoopback) {
    Recorder serverRec;
    CSocket server;
    server.SetCallback(1, &serverRec);
    // Port 0 lets the system choose the port, and LocalPort reports the chosen one.
    server.Bind(0, "127.0.0.1");
    server.Listen();
    ASSERT_EQ(server.State(), CSocket::kListening);
    ASSERT_GT(server.LocalPort(), 0);
    int client = connectTo(static_cast<uint16_t>(server.LocalPort()));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(waitUntil([&] { return !serverRec.events.empty(); }));
    ASSERT_EQ(serverRec.events[0].rfind("request:", 0), 0u);
    // The number after "request:" is the handle that Accept takes on a second socket.
    int handle = std::stoi(serverRec.events[0].substr(8));

    Recorder rec;
    CSocket accepted;
    rec.socket = &accepted;
    accepted.SetCallback(2, &rec);
    accepted.Accept(handle);
    EXPECT_EQ(accepted.State(), CSocket::kConnected);
    EXPECT_EQ(accepted.RemoteHostIP(), "127.0.0.1");
    writeAll(client, "knock");
    EXPECT_TRUE(waitUntil([&] { return rec.received == "knock"; }));
    closeFd(client);
    EXPECT_TRUE(waitUntil([&] { return rec.has("close"); }));
}

TEST(CSocket, DatagramsBothWays) {
    Recorder aRec, bRec;
    CSocket a, b;
    a.SetProtocol(CSocket::kUdp);
    b.SetProtocol(CSocket::kUdp);
    aRec.socket = &a;
    bRec.socket = &b;
    a.SetCallback(1, &aRec);
    b.SetCallback(2, &bRec);
    // b is bound so it has a port. a sends without binding, and b learns a's address from the
    // datagram and replies to it.
    b.Bind(0, "127.0.0.1");
    a.SetRemoteHost("127.0.0.1");
    a.SetRemotePort(b.LocalPort());
    a.SendData("datagram");
    ASSERT_TRUE(waitUntil([&] { return bRec.received == "datagram"; }));
    EXPECT_EQ(b.RemoteHostIP(), "127.0.0.1");
    b.SetRemoteHost(b.RemoteHostIP());
    b.SendData("reply");
    EXPECT_TRUE(waitUntil([&] { return aRec.received == "reply"; }));
}

} // namespace
