#include "connections/tests/PlanDriverDouble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zeltest {

int64_t PlanDriverDouble::nowMs() const {
    return clock_ ? static_cast<int64_t>(std::llround(clock_->seconds() * 1000.0)) : 0;
}

int16_t PlanDriverDouble::notScripted(const char* name) {
    calls_.push_back(name);
    return kNotScripted;
}

int16_t PlanDriverDouble::plan_write(int16_t, const char* text, int16_t length) {
    calls_.push_back("plan_write");
    ++writeCalls_;
    while (!writes_.empty()) {
        WriteStep& step = writes_.front();
        if (step.kind == WriteStep::Busy) {
            if (step.since < 0)
                step.since = nowMs();
            if (nowMs() - step.since < step.ms)
                return 0;
            writes_.pop_front();
            continue;
        }
        const WriteStep done = step;
        writes_.pop_front();
        if (done.kind == WriteStep::Fail)
            return done.value;
        const int16_t taken = std::clamp<int16_t>(done.value, 0, std::max<int16_t>(length, 0));
        written_.append(text, static_cast<size_t>(taken));
        return done.value; // as scripted, even beyond the text
    }
    if (length > 0)
        written_.append(text, static_cast<size_t>(length));
    return length;
}

int16_t PlanDriverDouble::plan_read(int16_t, char* buffer, int16_t size) {
    calls_.push_back("plan_read");
    ++readCalls_;
    if (reads_.empty())
        return 0;
    if (readFrontSince_ < 0)
        readFrontSince_ = nowMs();
    ReadStep& step = reads_.front();
    if (nowMs() - readFrontSince_ < step.delayMs)
        return 0;
    if (step.error < 0) {
        const int16_t code = step.error;
        reads_.pop_front();
        readFrontSince_ = -1;
        return code;
    }
    const size_t n =
        std::min(step.data.size() - step.handed, static_cast<size_t>(std::max<int16_t>(size, 0)));
    std::memcpy(buffer, step.data.data() + step.handed, n);
    const int16_t claim = step.claim;
    step.handed += n;
    if (step.handed == step.data.size()) {
        reads_.pop_front();
        readFrontSince_ = -1;
    }
    return claim >= 0 ? claim : static_cast<int16_t>(n);
}

int16_t PlanDriverDouble::plan_error_message_win(int16_t code, char* buffer) {
    calls_.push_back("plan_error_message_win");
    std::snprintf(buffer, PLAN_ERROR_TEXT_SIZE, "Driver error %d.", code);
    return 0;
}

int16_t PlanDriverDouble::plan_delim() {
    calls_.push_back("plan_delim");
    return static_cast<unsigned char>(delim_);
}

int32_t PlanDriverDouble::plan_version() {
    calls_.push_back("plan_version");
    return 0x01020304;
}

int16_t PlanDriverDouble::plan_init_mem(int16_t, int16_t, int16_t, int16_t, int16_t) {
    return notScripted("plan_init_mem");
}
int16_t PlanDriverDouble::plan_term_mem(int16_t, int16_t) {
    return notScripted("plan_term_mem");
}
int16_t PlanDriverDouble::plan_get_client_info(int16_t, int16_t*, int16_t*, int16_t*) {
    return notScripted("plan_get_client_info");
}
int16_t PlanDriverDouble::plan_alloc_plcb(int16_t, int16_t, int16_t) {
    return notScripted("plan_alloc_plcb");
}
int16_t PlanDriverDouble::plan_dealloc_plcb(int16_t) {
    return notScripted("plan_dealloc_plcb");
}
int16_t PlanDriverDouble::plan_find_servers(int16_t, const char*, int16_t*) {
    return notScripted("plan_find_servers");
}
int16_t PlanDriverDouble::plan_get_server(int16_t, int16_t, unsigned char*) {
    return notScripted("plan_get_server");
}
int16_t PlanDriverDouble::plan_open(int16_t, int16_t, const unsigned char*, int16_t, int16_t,
                                    plan_port_record*) {
    return notScripted("plan_open");
}
int16_t PlanDriverDouble::plan_close(int16_t) {
    return notScripted("plan_close");
}
int16_t PlanDriverDouble::plan_break(int16_t) {
    return notScripted("plan_break");
}
int16_t PlanDriverDouble::plan_xoff(int16_t, int16_t) {
    return notScripted("plan_xoff");
}
int16_t PlanDriverDouble::plan_config(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, char*,
                                      int16_t*, int16_t*, int16_t*, unsigned char*, unsigned char*,
                                      unsigned char*) {
    return notScripted("plan_config");
}
int32_t PlanDriverDouble::plan_extract(const char*, int32_t, int32_t*, int32_t*, int32_t*,
                                       int32_t*) {
    return notScripted("plan_extract");
}
int16_t PlanDriverDouble::plan_read_avail(int16_t) {
    return notScripted("plan_read_avail");
}
int16_t PlanDriverDouble::plan_write_avail(int16_t) {
    return notScripted("plan_write_avail");
}
int16_t PlanDriverDouble::plan_status(int16_t) {
    return notScripted("plan_status");
}
int16_t PlanDriverDouble::plan_error_code(int16_t) {
    return notScripted("plan_error_code");
}

} // namespace zeltest
