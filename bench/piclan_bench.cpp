// What the PicLan waits cost, printed beside a plain loop of driver calls
// on the same driver double and bytes in the same run. Nothing is asserted.
//
// 1. One reply with a data part of the given size, read 2048 bytes per
//    driver call through PLS_GetCmd (pieces, attribute mark, delimiter),
//    beside a loop of plan_read calls appending to one string.
// 2. A text of the given size written through PL_WriteBlock with a driver
//    that takes 2048 bytes per call, beside a loop of plan_write calls.
// Both run on the manual clock: the driver never keeps them waiting, so
// the figures are the waits' own work.
//
// Usage: piclan_bench [MiB]   (default 16)
#include "connections/PlanFrm.h"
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

std::string text(size_t size) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const std::string data = text(mib << 20);
    const double mb = static_cast<double>(data.size()) / (1 << 20);
    zeltest::ManualClock clock;

    // 1. Reading one long reply.
    // Everything is built before the clocks start; only the reading and
    // writing are timed.
    zeltest::PlanDriverDouble peerDriver, driver;
    peerDriver.queueRead(peerDriver.reply("DATA", data));
    driver.queueRead(driver.reply("DATA", data));
    zel::net::PlanFrm frm(driver, clock);
    std::string got;
    got.resize(data.size() + 64); // its pages touched before the clock starts
    got.clear();
    char buf[PLAN_READ_SIZE];
    auto t0 = Steady::now();
    for (int16_t n; (n = peerDriver.plan_read(1, buf, PLAN_READ_SIZE)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    auto t1 = Steady::now();
    size_t pieces = 0, total = 0;
    frm.PLS_GetCmd(1, "", std::string(1, driver.delim()), 20, 120,
                   [&](const zel::net::PlanReply& r) {
                       pieces = r.Data.size();
                       for (const std::string& p : r.Data)
                           total += p.size();
                   });
    clock.advance(0);
    auto t2 = Steady::now();
    std::printf("1. a reply of %.0f MiB, %zu pieces, %s\n", mb, pieces,
                total == data.size() && got.size() > data.size() ? "whole" : "NOT WHOLE");
    report("plan_read loop peer:", 0, seconds(t0, t1), mb);
    report("PLS_GetCmd:", seconds(t0, t1), seconds(t1, t2), mb);

    // 2. Writing one long text, 2048 bytes taken per call.
    zeltest::PlanDriverDouble peerWriter, writer;
    const auto chunks = static_cast<int>(data.size() / PLAN_READ_SIZE + 1);
    for (int i = 0; i < chunks; ++i) {
        peerWriter.takeBytes(PLAN_READ_SIZE);
        writer.takeBytes(PLAN_READ_SIZE);
    }
    peerWriter.reserveWritten(data.size());
    writer.reserveWritten(data.size());
    std::string toSend = data;
    zel::net::PlanFrm wfrm(writer, clock);
    auto t3 = Steady::now();
    for (size_t at = 0; at < data.size();) {
        const auto len = static_cast<int16_t>(std::min<size_t>(data.size() - at, 32767));
        at += static_cast<size_t>(peerWriter.plan_write(1, data.data() + at, len));
    }
    auto t4 = Steady::now();
    int16_t result = -1;
    wfrm.PL_WriteBlock(1, std::move(toSend), 20, 120, [&](int16_t r, size_t) { result = r; });
    clock.advance(0);
    auto t5 = Steady::now();
    std::printf("2. a text of %.0f MiB written 2048 bytes per call, %s\n", mb,
                result >= 0 && writer.written() == data ? "whole" : "NOT WHOLE");
    report("plan_write loop peer:", 0, seconds(t3, t4), mb);
    report("PL_WriteBlock:", seconds(t3, t4), seconds(t4, t5), mb);
    return 0;
}
