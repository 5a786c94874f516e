// A reply from the driver, cut into reads wherever the input says, some of
// which may claim more bytes than they hold: the reader never reads past a
// buffer, and when it finds the delimiter what it returns accounts for the
// text up to it exactly: the reply line before the first attribute mark,
// the data after it (in pieces of at most a little over 30000 characters),
// and the rest of the read that held the delimiter kept for the next reply.
// Without a delimiter the read times out with everything gathered.
//
// Input: the delimiter, a flags byte (bit 0: reads may claim more than
// they hold; bit 1: a small reply limit), then reads, each a length byte
// (the length is its value modulo 128; a read of 0 is left out; with bit 0
// a length byte of 128 or more makes the read claim more than it holds) and
// that many bytes.
#include "connections/PlanFrm.h"
#include "connections/tests/PlanDriverDouble.h"
#include "testsupport/ManualClock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const char delim = static_cast<char>(data[0]);
    const bool claims = data[1] & 1;
    const bool smallLimit = data[1] & 2;
    std::vector<std::string> reads;
    bool claimed = false;
    zeltest::ManualClock clock;
    zeltest::PlanDriverDouble driver;
    driver.setClock(&clock);
    for (size_t i = 2; i < size;) {
        const size_t n = data[i] % 128;
        const bool claim = claims && data[i] >= 128;
        ++i;
        std::string chunk(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
        i += chunk.size();
        if (chunk.empty())
            continue; // every read brings something, so no time passes before the last
        driver.queueRead(chunk, 0, claim ? static_cast<int16_t>(PLAN_READ_SIZE + 100) : -1);
        claimed = claimed || claim;
        reads.push_back(chunk);
    }

    zel::net::PlanFrm frm(driver, clock);
    if (smallLimit)
        frm.setReplyLimit(64);
    std::optional<zel::net::PlanReply> reply;
    frm.PLS_GetCmd(1, "", std::string(1, delim), 0, 0,
                   [&](const zel::net::PlanReply& r) { reply = r; });
    clock.advance(5000);
    require(reply.has_value());
    require(!reply->Data.empty());
    for (size_t i = 0; i + 1 < reply->Data.size(); ++i)
        require(reply->Data[i].size() > zel::net::PlanFrm::kPieceSize &&
                reply->Data[i].size() <= zel::net::PlanFrm::kPieceSize + PLAN_READ_SIZE);
    if (claimed || reply->result == zel::net::PlanFrm::kInvalidResponse)
        return 0;

    // What the reads held, and where the delimiter first came.
    std::string all;
    size_t endOfDelimRead = std::string::npos;
    for (const std::string& r : reads) {
        all += r;
        if (endOfDelimRead == std::string::npos && all.find(delim) != std::string::npos)
            endOfDelimRead = all.size();
    }
    const size_t p = all.find(delim);
    const std::string line = p == std::string::npos ? all : all.substr(0, p);
    std::string joined;
    for (const std::string& piece : reply->Data)
        joined += piece;
    const size_t mark = line.find(zel::net::PlanFrm::kAttributeMark);
    if (mark == std::string::npos) {
        require(reply->Cmd == line && joined.empty());
    } else {
        require(reply->Cmd == line.substr(0, mark));
        require(joined == line.substr(mark + 1));
    }
    if (p == std::string::npos) {
        require(reply->result == zel::net::PlanFrm::kTimeout);
        require(reply->buf.empty());
    } else {
        require(reply->result >= 0);
        require(reply->buf == all.substr(p + 1, endOfDelimRead - p - 1));
    }
    return 0;
}
