// What the PicLan client's text work and file access cost. Nothing is
// asserted; the figures are printed.
//
// 1. Conversions over a text of the given size (one byte in sixteen a
//    quoted high character, lines of 64 characters): MiB/s of input.
// 2. Dynamic arrays: extracting the last attribute of an array of 100,000
//    attributes, and replacing an attribute in its middle.
// 3. An item of the given size read whole (ItemRead) and in pieces
//    (ItemReadA) and written back from its pieces (ItemWriteA), through the
//    command queue, the PicLan waits and a simulated Pick host handing out
//    2048 bytes per read, on the manual clock.
// 4. The same item read whole through the client object (Plan), its
//    connection opened through the driver double and routed to the
//    simulated host, with the shared waits' windows and BusyFlg rule.
//
// Usage: planfile_bench [MiB]   (default 8)
#include "connections/Plan.h"
#include "connections/PlanConv.h"
#include "connections/PlanDynArray.h"
#include "connections/PlanFileIO.h"
#include "connections/PlanFrm.h"
#include "connections/tests/PlanDriverDouble.h"
#include "connections/tests/SimPickServer.h"
#include "testsupport/ManualClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;
using namespace zel::plan;

double timed(const std::function<void()>& fn) {
    const auto a = Steady::now();
    fn();
    return std::chrono::duration<double>(Steady::now() - a).count();
}

void report(const char* what, double s, double mb) {
    std::printf("   %-28s %8.4f s  %9.1f MiB/s\n", what, s, mb / s);
}

class SimLink : public PlanWaitLink {
public:
    SimLink(zeltest::SimPickServer& sim, zel::net::PlanFrm& frm)
        : PlanWaitLink(sim, frm), sim_(sim) {}
    int16_t initMem(int16_t, int16_t) override { return 0; }
    void termMem(int16_t, int16_t) override {}
    void openServer(int16_t, const std::string& svr, Done done) override {
        done(sim_.connect(svr));
    }
    void closeServer(int16_t plcb) override { sim_.plan_close(plcb); }

private:
    zeltest::SimPickServer& sim_;
};

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    std::string bin(mib << 20, ' ');
    for (size_t i = 0; i < bin.size(); ++i)
        bin[i] = i % 16 == 15 ? '\xFF' : (i % 64 == 63 ? '\xFE' : static_cast<char>('a' + i % 26));
    const double mb = static_cast<double>(bin.size()) / (1 << 20);

    std::printf("Conversions, %zu MiB:\n", mib);
    std::string pick, back, hex, lines, sink;
    report("ConvBinToPick", timed([&] { pick = ConvBinToPick(bin); }), mb);
    std::string r;
    report("ConvPickToBin", timed([&] { back = ConvPickToBin(pick, r).value(); }), mb);
    report("ConvBinToHex", timed([&] { hex = ConvBinToHex(bin); }), mb);
    report("ConvHexToBin (of 2x)", timed([&] { sink = ConvHexToBin(hex, r); }), mb);
    report("ConvAMtoCRLF", timed([&] { lines = ConvAMtoCRLF(bin); }), mb);
    report("ConvCRLFtoAM", timed([&] { sink = ConvCRLFtoAM(lines, r); }), mb);
    report("ConvStrip", timed([&] { sink = ConvStrip(bin); }), mb);
    if (back != bin)
        std::printf("   (quoting did not read back)\n");

    std::printf("Dynamic arrays, 100000 attributes:\n");
    std::string arr;
    for (int i = 0; i < 100000; ++i)
        arr += "attribute " + std::to_string(i) +
               "\xFD"
               "v\xFC"
               "s\xFE";
    const double amb = static_cast<double>(arr.size()) / (1 << 20);
    report("DynExtract last", timed([&] { sink = DynExtract(arr, 100000, 0, 0); }), amb);
    report("DynReplace middle value", timed([&] { sink = DynReplace(arr, "x", 50000, 2, 1); }),
           amb);
    report("Count AM", timed([&] { sink = std::to_string(Count(arr, "\xFE")); }), amb);

    std::printf("File access, an item of %zu MiB, 2048 bytes per read:\n", mib);
    zeltest::ManualClock clock;
    zeltest::SimPickServer sim;
    sim.addServer("S");
    sim.addFile("S", "A", "F");
    std::string item(mib << 20, 'x');
    for (size_t i = 63; i < item.size(); i += 64)
        item[i] = '\xFE';
    sim.putItem("S", "A", "F", "BIG", item);
    sim.setReadChunk(2048);
    zel::net::PlanFrm frm(sim, clock);
    SimLink link(sim, frm);
    PlanBusy busy;
    PlanFileIO io(link, busy);
    PlanFileClient client(io);
    auto settle = [&](const std::function<bool()>& done) {
        while (!done())
            clock.advance(50);
    };
    int16_t f = 0;
    client.FileOpen("S", "A", "F", [&](int16_t r2) { f = r2; });
    settle([&] { return f != 0; });

    std::optional<std::string> whole;
    report("ItemRead", timed([&] {
               client.ItemRead(f, "BIG", [&](int16_t, std::optional<std::string> d) { whole = d; });
               settle([&] { return whole.has_value(); });
           }),
           mb);
    std::optional<StrArray> pieces;
    report("ItemReadA", timed([&] {
               client.ItemReadA(f, "BIG", [&](int16_t, std::optional<StrArray> d) { pieces = d; });
               settle([&] { return pieces.has_value(); });
           }),
           mb);
    std::optional<int16_t> wrote;
    report("ItemWriteA", timed([&] {
               client.ItemWriteA(f, "COPY", *pieces, [&](int16_t r2) { wrote = r2; });
               settle([&] { return wrote.has_value(); });
           }),
           mb);
    if (!whole || *whole != item || sim.item("S", "A", "F", "COPY") != item)
        std::printf("   (the item did not come through whole)\n");

    std::printf("Through Plan, the same item:\n");
    zeltest::PlanDriverDouble driver;
    driver.setClock(&clock);
    driver.addServer(zeltest::PlanDriverDouble::makeRecord("S", 2));
    driver.routeFileAccess(&sim, [&](const std::string& name) { return sim.connect(name); });
    zel::net::PlanLib lib(driver, clock);
    zel::net::Plan plan(lib);
    int16_t pf = 0;
    plan.FileOpen("S", "A", "F", [&](int16_t r2) { pf = r2; });
    settle([&] { return pf != 0; });
    std::optional<std::string> viaPlan;
    report("Plan.ItemRead", timed([&] {
               plan.ItemRead(pf, "BIG",
                             [&](int16_t, std::optional<std::string> d) { viaPlan = d; });
               settle([&] { return viaPlan.has_value(); });
           }),
           mb);
    if (!viaPlan || *viaPlan != item)
        std::printf("   (the item did not come through Plan whole)\n");
    return 0;
}
