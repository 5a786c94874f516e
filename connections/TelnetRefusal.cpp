#include "TelnetRefusal.h"

namespace TelnetRefusal {

namespace {

std::string reply(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

} // namespace

Result Refuse(std::string_view chunk) {
    Result r;
    if (chunk.empty() || static_cast<unsigned char>(chunk[0]) != kIac)
        return r;
    // The command in force: a following option code without a new IAC is
    // answered under the same command.
    unsigned char command = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        auto b = static_cast<unsigned char>(chunk[i]);
        r.dataStart = i + 1;
        if (b == kIac) {
            command = 0;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
            command = b;
        } else if (b == kOptEcho && command == kWill) {
            return r; // the host will echo: what follows is the session
        } else if (command == kDo || command == kDont) {
            r.replies.push_back(reply(kWont, b));
        } else if (command == kWill) {
            r.replies.push_back(reply(kDont, b));
        }
    }
    r.dataStart = chunk.size();
    return r;
}

} // namespace TelnetRefusal
