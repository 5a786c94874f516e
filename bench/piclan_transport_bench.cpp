// What the PicLan transport costs, printed beside a plain loop of driver
// calls on the same driver double and bytes in the same run. Nothing is
// asserted.
//
// 1. A host stream of the given size read by the transport's poll (2048
//    bytes a tick, each chunk in its receiving bracket, into an owner that
//    counts the bytes), beside a loop of plan_read calls appending to one
//    string.
// 2. The same size sent in chunks of 250 bytes (the send path's default)
//    through the transport's retried blocking writes, beside a loop of
//    plan_write calls.
// Both run on the manual clock: the driver never keeps them waiting, so the
// figures are the transport's own work.
//
// Usage: piclan_transport_bench [MiB]   (default 16)
#include "connections/PicLanTransport.h"
#include "connections/tests/PlanDriverDouble.h"
#include "testsupport/ManualClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void report(const char* what, double peer, double ours, double mb) {
    std::printf("   %-22s %8.3f s  %8.1f MiB/s", what, ours, mb / ours);
    if (peer > 0)
        std::printf("  (ratio to peer %.2f)", ours / peer);
    std::printf("\n");
}

class CountingOwner : public zel::net::ITransportOwner {
public:
    void transportConnected() override { connected = true; }
    void transportFailed(const std::string&) override {}
    void transportLost(const std::string&) override {}
    void transportBroken(const std::string&) override {}
    void transportStatus(const std::string&) override {}
    bool receiving() const override { return receiving_; }
    void setReceiving(bool value) override { receiving_ = value; }
    void receiveTermData(uint8_t ch) override { sum += ch; }
    void receiveTermBytes(std::string_view bytes, const bool&) override {
        for (char c : bytes)
            sum += static_cast<uint8_t>(c);
        count += bytes.size();
    }
    bool connected = false;
    bool receiving_ = false;
    size_t count = 0;
    uint64_t sum = 0;
};

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    std::string data(mib << 20, ' ');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const double mb = static_cast<double>(data.size()) / (1 << 20);
    zeltest::ManualClock clock;

    zeltest::PlanDriverDouble peerDriver, driver;
    driver.setClock(&clock);
    driver.addServer(zeltest::PlanDriverDouble::makeRecord("BENCH", 1));
    auto link = std::make_shared<zel::net::PicLanLink>(clock, driver);
    CountingOwner owner;
    auto transport = std::make_shared<zel::net::PicLanTransport>(owner, link);
    zel::ConnectionProfileData profile;
    profile.picLanHost = "BENCH";
    profile.picLanPort = -1;
    transport->open(profile);
    if (!owner.connected) {
        std::fprintf(stderr, "the transport did not connect\n");
        return 1;
    }

    // 1. Receiving.
    peerDriver.queueRead(data);
    driver.queueRead(data);
    std::string got;
    got.reserve(data.size());
    char buffer[PLAN_READ_SIZE];
    auto t0 = Steady::now();
    for (;;) {
        const int16_t n = peerDriver.plan_read(0, buffer, PLAN_READ_SIZE);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    auto t1 = Steady::now();
    while (owner.count < data.size())
        clock.advance(zel::net::PicLanTransport::kPollMs);
    auto t2 = Steady::now();
    std::printf("PicLan transport, %zu MiB\n", mib);
    report("plain plan_read loop", 0, seconds(t0, t1), mb);
    report("transport poll", seconds(t0, t1), seconds(t1, t2), mb);

    // 2. Sending in 250-byte chunks.
    constexpr size_t kChunk = 250;
    peerDriver.reserveWritten(data.size());
    driver.reserveWritten(data.size() + driver.written().size());
    auto t3 = Steady::now();
    for (size_t at = 0; at < data.size(); at += kChunk) {
        const auto n = static_cast<int16_t>(std::min(kChunk, data.size() - at));
        peerDriver.plan_write(0, data.data() + at, n);
    }
    auto t4 = Steady::now();
    for (size_t at = 0; at < data.size(); at += kChunk)
        transport->sendData(std::string_view(data).substr(at, kChunk));
    auto t5 = Steady::now();
    report("plain plan_write loop", 0, seconds(t3, t4), mb);
    report("transport sendData", seconds(t3, t4), seconds(t4, t5), mb);
    if (driver.written().size() != data.size() || got.size() != data.size())
        std::fprintf(stderr, "lost bytes: %zu written, %zu read\n", driver.written().size(),
                     got.size());
    transport->detach();
    return 0;
}
