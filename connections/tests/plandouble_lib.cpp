// The driver double as a shared library: every driver function under its
// own name, forwarding to one PlanDriverDouble. Built a second time without
// plan_write (PLANDOUBLE_WITHOUT_WRITE) for the binding's missing-function
// case.
#pragma GCC visibility push(default)
#include "connections/plan32.h"
#include "connections/tests/PlanDriverDouble.h"

namespace {
// Hands every exported function the same double. The function-local static is built and configured
// from the environment once, on the first call, whichever driver function comes first.
zeltest::PlanDriverDouble& instance() {
    // The initialising lambda returns a reference, so d refers to the inner static made and no
    // copy exists.
    static zeltest::PlanDriverDouble& d = []() -> zeltest::PlanDriverDouble& {
        static zeltest::PlanDriverDouble made;
        made.configureFromEnvironment();
        return made;
    }();
    return d;
}
} // namespace

extern "C" {

// Exported with C linkage so that a test that loads this library can reach and set up the same
// double the driver functions forward to.
zeltest::PlanDriverDouble* plandouble_instance() {
    return &instance();
}

// Like every forwarder below, it passes its arguments and the double's result through unchanged,
// so the double alone decides what each call returns.
int16_t plan_init_mem(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) {
    return instance().plan_init_mem(a, b, c, d, e);
}
void plan_term_mem(int16_t a, int16_t b) {
    instance().plan_term_mem(a, b);
}
int16_t plan_get_client_info(int16_t a, int16_t* b, int16_t* c, int16_t* d) {
    return instance().plan_get_client_info(a, b, c, d);
}
int16_t plan_alloc_plcb(int16_t a, int16_t b, int16_t c) {
    return instance().plan_alloc_plcb(a, b, c);
}
void plan_dealloc_plcb(int16_t a) {
    instance().plan_dealloc_plcb(a);
}
int16_t plan_find_servers(int16_t a, const char* b, int16_t* c) {
    return instance().plan_find_servers(a, b, c);
}
int16_t plan_get_server(int16_t a, int16_t b, unsigned char* c) {
    return instance().plan_get_server(a, b, c);
}
int16_t plan_open(int16_t a, int16_t b, const unsigned char* c, int16_t d, int16_t e,
                  plan_port_record* f) {
    return instance().plan_open(a, b, c, d, e, f);
}
int16_t plan_close(int16_t a) {
    return instance().plan_close(a);
}
int16_t plan_read(int16_t a, char* b, int16_t c) {
    return instance().plan_read(a, b, c);
}
#ifndef PLANDOUBLE_WITHOUT_WRITE
int16_t plan_write(int16_t a, const char* b, int16_t c) {
    return instance().plan_write(a, b, c);
}
#endif
void plan_break(int16_t a) {
    instance().plan_break(a);
}
void plan_xoff(int16_t a, int16_t b) {
    instance().plan_xoff(a, b);
}
int16_t plan_error_message_win(int16_t a, char* b) {
    return instance().plan_error_message_win(a, b);
}
// Every configuration output pointer goes to the double, which fills them in the order given.
int16_t plan_config(int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e, char* f, int16_t* g,
                    int16_t* h, int16_t* i, unsigned char* j, unsigned char* k, unsigned char* l) {
    return instance().plan_config(a, b, c, d, e, f, g, h, i, j, k, l);
}
int32_t plan_version(void) {
    return instance().plan_version();
}
int32_t plan_extract(const char* a, int32_t b, int32_t* c, int32_t* d, int32_t* e, int32_t* f) {
    return instance().plan_extract(a, b, c, d, e, f);
}
int16_t plan_delim(void) {
    return instance().plan_delim();
}
int16_t plan_read_avail(int16_t a) {
    return instance().plan_read_avail(a);
}
int16_t plan_write_avail(int16_t a) {
    return instance().plan_write_avail(a);
}
int16_t plan_status(int16_t a) {
    return instance().plan_status(a);
}
int16_t plan_error_code(int16_t a) {
    return instance().plan_error_code(a);
}

} // extern "C"
#pragma GCC visibility pop
