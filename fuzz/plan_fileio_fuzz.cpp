// Replies of a Pick host's file-access server, whatever they hold and
// however the driver cuts them into reads, through the file-access members:
// every call completes exactly once, with a result its member can give; a
// string form's text is the whole data part; the busy pointer is put back;
// nothing is read past a buffer.
//
// Input: the delimiter, then calls, each an operation byte followed by a
// read: a length byte and that many bytes the driver hands out (it may be
// cut again by the next length byte's top bit: split into two reads).
#include "connections/PlanFileIO.h"
#include "connections/tests/PlanDriverDouble.h"
#include "testsupport/ManualClock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

class Link : public zel::plan::PlanWaitLink {
public:
    using PlanWaitLink::PlanWaitLink;
    int16_t initMem(int16_t, int16_t) override { return 0; }
    void termMem(int16_t, int16_t) override {}
    void openServer(int16_t, const std::string&, Done done) override { done(1); }
    void closeServer(int16_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    zeltest::ManualClock clock;
    zeltest::PlanDriverDouble driver;
    driver.setClock(&clock);
    driver.setDelim(static_cast<char>(data[0]));
    zel::net::PlanFrm frm(driver, clock);
    frm.setReplyLimit(4096);
    Link link(driver, frm);
    link.setWindows(0, 1);
    zel::plan::PlanBusy busy;
    zel::plan::PlanFileIO io(link, busy);
    zel::plan::PlanFileClient client(io);

    int expected = 0;
    int completed = 0;
    auto oneOf = [&](int16_t r, std::initializer_list<int> allowed) {
        ++completed;
        require(completed <= expected);
        if (r < 0)
            return;
        for (int a : allowed)
            if (r == a)
                return;
        if (allowed.size() == 0)
            return; // a table number, or 0 for a refused select list
        std::abort();
    };
    // The first read answers the open.
    size_t i = 1;
    for (int calls = 0; i < size && calls < 64; ++calls) {
        const uint8_t op = data[i++];
        if (i < size) {
            const size_t n = data[i] % 128;
            const bool split = data[i] >= 128;
            ++i;
            const std::string chunk(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
            i += chunk.size();
            if (split && chunk.size() > 1) {
                driver.queueRead(chunk.substr(0, chunk.size() / 2));
                driver.queueRead(chunk.substr(chunk.size() / 2));
            } else if (!chunk.empty()) {
                driver.queueRead(chunk);
            }
        }
        ++expected;
        const int16_t fno = 1;
        switch (calls == 0 ? 255 : op % 8) {
        case 0:
            client.ItemRead(fno, "ID", [&](int16_t r, auto d) {
                oneOf(r, {0, 1});
                require((r >= 0) == d.has_value());
            });
            break;
        case 1:
            client.ItemReadu(fno, "ID", [&](int16_t r, auto d) {
                oneOf(r, {0, 1, 2});
                require((r == 0) == d.has_value());
            });
            break;
        case 2:
            client.ItemReadA(fno, "ID", [&](int16_t r, auto d) {
                oneOf(r, {0, 1});
                require((r >= 0) == d.has_value());
                require(!d || !d->empty());
            });
            break;
        case 3:
            client.ItemWritevu(fno, "ID", 2, "v", [&](int16_t r) { oneOf(r, {0, 2}); });
            break;
        case 4:
            client.SelectOpen(fno, [&](int16_t r) { oneOf(r, {}); });
            break;
        case 5:
            client.ItemReadNext(1, 5, [&](int16_t r, auto d) {
                oneOf(r, {0, 3});
                require((r >= 0) == d.has_value());
            });
            break;
        case 6:
            client.RPC(fno, "SUB", "p", "d", [&](int16_t r, auto out) {
                oneOf(r, {0});
                require((r == 0) == out.has_value());
            });
            break;
        case 7:
            client.ItemWriteA(fno, "ID", {"a", "b"}, [&](int16_t r) { oneOf(r, {0}); });
            break;
        default:
            client.FileOpen("S", "ACC", "FILE", [&](int16_t r) { oneOf(r, {}); });
            break;
        }
    }
    for (int t = 0; completed < expected && t < 64 * 60; ++t)
        clock.advance(50);
    require(completed == expected);
    require(busy.depth() == 0);
    return 0;
}
