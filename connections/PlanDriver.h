// The PicLan driver's functions as one C++ interface, so that the client
// runs against the bound library (PlanLibrary) or the driver double of the
// tests alike. Each member has the driver function's name and arguments
// (connections/plan32.h); the functions the driver declares without a
// result return 0 here, or kPlanDriverMissing when they could not be
// called, so that no call into a missing driver passes for a success.
#pragma once

#include "connections/plan32.h"

#include <cstdint>

namespace zel::net {

// The result of every call that could not reach the driver: no library, a
// library without the function, or a refused library name.
constexpr int16_t kPlanDriverMissing = -108;

class PlanDriver {
public:
    virtual ~PlanDriver() = default;

    virtual int16_t plan_init_mem(int16_t plcbCount, int16_t bufferCount, int16_t tag,
                                  int16_t reserved1, int16_t reserved2) = 0;
    virtual int16_t plan_term_mem(int16_t client, int16_t reserved) = 0;
    virtual int16_t plan_get_client_info(int16_t client, int16_t* plcbCount, int16_t* ignored,
                                         int16_t* firstPlcb) = 0;
    virtual int16_t plan_alloc_plcb(int16_t client, int16_t buffersIn, int16_t buffersOut) = 0;
    virtual int16_t plan_dealloc_plcb(int16_t plcb) = 0;
    virtual int16_t plan_find_servers(int16_t plcb, const char* name, int16_t* count) = 0;
    virtual int16_t plan_get_server(int16_t plcb, int16_t index, unsigned char* record38) = 0;
    virtual int16_t plan_open(int16_t plcb, int16_t connectionType, const unsigned char* record38,
                              int16_t hostPort, int16_t localPort, plan_port_record* out) = 0;
    virtual int16_t plan_close(int16_t plcb) = 0;
    virtual int16_t plan_read(int16_t plcb, char* buffer, int16_t size) = 0;
    virtual int16_t plan_write(int16_t plcb, const char* text, int16_t length) = 0;
    virtual int16_t plan_break(int16_t plcb) = 0;
    virtual int16_t plan_xoff(int16_t plcb, int16_t hold) = 0;
    virtual int16_t plan_error_message_win(int16_t code, char* buffer) = 0;
    virtual int16_t plan_config(int16_t* driverType, int16_t* ignored1, int16_t* ignored2,
                                int16_t* ignored3, int16_t* ignored4, char* name10,
                                int16_t* packetRetry, int16_t* autoXoff, int16_t* pingRetry,
                                unsigned char* node6, unsigned char* network4,
                                unsigned char* socket2) = 0;
    // kPlanDriverMissing when the driver could not be called.
    virtual int32_t plan_version() = 0;
    virtual int32_t plan_extract(const char* text, int32_t length, int32_t* attribute,
                                 int32_t* value, int32_t* subvalue, int32_t* offset) = 0;
    virtual int16_t plan_delim() = 0;
    virtual int16_t plan_read_avail(int16_t plcb) = 0;
    virtual int16_t plan_write_avail(int16_t plcb) = 0;
    virtual int16_t plan_status(int16_t plcb) = 0;
    virtual int16_t plan_error_code(int16_t plcb) = 0;
};

} // namespace zel::net
