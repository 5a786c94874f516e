// Any chunk from the host: the refusal never reads past it, answers only
// with three-byte WONT or DONT replies, and leaves chunks that do not begin
// with IAC untouched.
#include "TelnetRefusal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view chunk(reinterpret_cast<const char*>(data), size);
    TelnetRefusal::Result r = TelnetRefusal::Refuse(chunk);
    if (r.dataStart > size || r.replies.size() > size)
        std::abort();
    if ((size == 0 || data[0] != 255) && (r.dataStart != 0 || !r.replies.empty()))
        std::abort();
    for (const std::string& reply : r.replies) {
        if (reply.size() != 3 || static_cast<unsigned char>(reply[0]) != 255)
            std::abort();
        auto verb = static_cast<unsigned char>(reply[1]);
        if (verb != 252 && verb != 254)
            std::abort();
    }
    return 0;
}
