// Telnet option refusal on the host's TCP stream. The host may open a
// session with Telnet negotiation; this client takes up no option. A
// received chunk that begins with IAC (255) is read as negotiation: every
// DO or DONT is answered WONT, every WILL is answered DONT, except WILL
// ECHO, which ends the negotiation; the bytes after it are data. A chunk
// that does not begin with IAC is data as it is.
//
// A pure function: chunk in, replies and where the data starts out. The
// caller sends each reply straight to the socket (not through the chunked,
// logged send path) and gives the data bytes to the receive path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TelnetRefusal {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kOptEcho = 1;

struct Result {
    // Three-byte replies, in the order they are to be sent.
    std::vector<std::string> replies;
    // Position of the first data byte; chunk.size() when none is left.
    std::size_t dataStart = 0;
};

Result Refuse(std::string_view chunk);

} // namespace TelnetRefusal
