// A PicLan driver for tests: a PlanDriver whose writes and reads follow a
// script. It is also built as the shared library libplandouble.so, which
// exports every driver function under the driver's own names and forwards
// them to one instance (plandouble_instance()).
//
// Writes follow a list of steps, each used once: take a number of bytes
// (the count returned as it is, so a count larger than the text can be
// tried), be busy for a time on the clock (0 at every call until it has
// passed), or fail with a code. With no step left, every write takes the
// whole text. Reads hand out scripted pieces, each available once its
// delay has passed since it came to the front of the script, at most the
// asked size per call; a piece may claim a larger count than it holds, or
// be an error code.
#pragma once

#include "connections/PlanDriver.h"
#include "shared/Clock.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zeltest {

class PlanDriverDouble : public zel::net::PlanDriver {
public:
    static constexpr char kDefaultDelim = '\n';
    static constexpr char kAttributeMark = '\xFE';

    // Without a clock, time stands at 0.
    void setClock(const zel::Clock* clock) { clock_ = clock; }

    // Write script.
    void takeBytes(int16_t count) { writes_.push_back({WriteStep::Take, count, 0}); }
    void busyFor(int64_t ms) { writes_.push_back({WriteStep::Busy, 0, ms}); }
    void failWrite(int16_t code) { writes_.push_back({WriteStep::Fail, code, 0}); }
    // Everything the driver took, in order, and how often it was asked.
    const std::string& written() const { return written_; }
    void reserveWritten(size_t bytes) { written_.reserve(bytes); }
    int writeCalls() const { return writeCalls_; }

    // Read script.
    void queueRead(const std::string& data, int64_t delayMs = 0, int16_t claim = -1) {
        reads_.push_back({data, delayMs, claim, 0, 0});
    }
    void queueReadError(int16_t code, int64_t delayMs = 0) {
        reads_.push_back({{}, delayMs, -1, code, 0});
    }
    int readCalls() const { return readCalls_; }
    size_t readsLeft() const { return reads_.size(); }

    void setDelim(char c) { delim_ = c; }
    char delim() const { return delim_; }
    // A reply as a host sends it: the line, an attribute mark and the data
    // when there is data, and the delimiter.
    std::string reply(const std::string& line, const std::string& data = {}) const {
        return data.empty() ? line + delim_ : line + kAttributeMark + data + delim_;
    }

    // The names of the functions called, in order.
    const std::vector<std::string>& calls() const { return calls_; }

    int16_t plan_init_mem(int16_t, int16_t, int16_t, int16_t, int16_t) override;
    int16_t plan_term_mem(int16_t, int16_t) override;
    int16_t plan_get_client_info(int16_t, int16_t*, int16_t*, int16_t*) override;
    int16_t plan_alloc_plcb(int16_t, int16_t, int16_t) override;
    int16_t plan_dealloc_plcb(int16_t) override;
    int16_t plan_find_servers(int16_t, const char*, int16_t*) override;
    int16_t plan_get_server(int16_t, int16_t, unsigned char*) override;
    int16_t plan_open(int16_t, int16_t, const unsigned char*, int16_t, int16_t,
                      plan_port_record*) override;
    int16_t plan_close(int16_t) override;
    int16_t plan_read(int16_t plcb, char* buffer, int16_t size) override;
    int16_t plan_write(int16_t plcb, const char* text, int16_t length) override;
    int16_t plan_break(int16_t) override;
    int16_t plan_xoff(int16_t, int16_t) override;
    int16_t plan_error_message_win(int16_t code, char* buffer) override;
    int16_t plan_config(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, char*, int16_t*, int16_t*,
                        int16_t*, unsigned char*, unsigned char*, unsigned char*) override;
    int32_t plan_version() override;
    int32_t plan_extract(const char*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) override;
    int16_t plan_delim() override;
    int16_t plan_read_avail(int16_t) override;
    int16_t plan_write_avail(int16_t) override;
    int16_t plan_status(int16_t) override;
    int16_t plan_error_code(int16_t) override;

    // What the functions part 1 does not script answer: not available.
    static constexpr int16_t kNotScripted = -1;

private:
    struct WriteStep {
        enum Kind { Take, Busy, Fail } kind;
        int16_t value;
        int64_t ms;
        int64_t since = -1; // when a busy period began
    };
    struct ReadStep {
        std::string data;
        int64_t delayMs;
        int16_t claim; // a count to report in place of the true one
        int16_t error;
        size_t handed = 0; // how much of data has been read
    };
    int64_t nowMs() const;
    int16_t notScripted(const char* name);

    const zel::Clock* clock_ = nullptr;
    std::deque<WriteStep> writes_;
    std::deque<ReadStep> reads_;
    int64_t readFrontSince_ = -1;
    std::string written_;
    int writeCalls_ = 0;
    int readCalls_ = 0;
    char delim_ = kDefaultDelim;
    std::vector<std::string> calls_;
};

} // namespace zeltest

// The instance the shared library's functions forward to.
extern "C" zeltest::PlanDriverDouble* plandouble_instance();
