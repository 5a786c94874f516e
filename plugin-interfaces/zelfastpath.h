// A shortcut between zelclient and its own plug-in libraries on the receive
// path, beside the contract's four interfaces (which it leaves as they are).
//
// A plug-in object may answer queryInterface for IClientFastPath; the host
// then hands it a run of unclaimed bytes in one call and the arguments of a
// recognised pattern as views into the bytes it holds, instead of one
// ReceiveData call per byte and an EscArgs array of strings. Each member
// does exactly what the contract's members would do with the same bytes;
// an object without it gets the contract's calls, as before.
//
// So each member is the run lane of a contract member (ReceiveRun of
// ReceiveData, EscTreeProcessViews of EscTreeProcess), and a change to one
// is made to the other. The terminal's are held equal by FastPath.*
// (terminal/tests/fast_path_test.cpp); the host's use of them by
// EscapeRuns.* (host/core/tests/escape_runs_test.cpp).
#pragma once

#include "plugin-interfaces/zelcltsupt.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel {

class IClientFastPath : public IZelUnknown {
public:
    static constexpr Guid iid = {
        0x5A7C1E02, 0x93B4, 0x4F61, {0xA2, 0x0D, 0x6E, 0x38, 0xC9, 0x51, 0x7B, 0x14}};
    // As ReceiveData for bytes[0], ..., bytes[count - 1] in turn, on the
    // object's receiver: a byte that fails does not stop the ones after
    // it. Fails when any byte failed.
    virtual Status ReceiveRun(const uint8_t* bytes, size_t count) noexcept = 0;
    // As EscTreeProcess on the object's pattern table with the arguments
    // args[0], ..., args[count - 1] (args[0] empty, as in EscArgs). The
    // views belong to the host; read them during the call, keep nothing.
    virtual Status EscTreeProcessViews(int16_t Index, const std::string_view* args, size_t count,
                                       int32_t* result) noexcept = 0;

protected:
    ~IClientFastPath() = default;
};

} // namespace zel
