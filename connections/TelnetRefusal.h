// Telnet option refusal on the host's TCP stream. The host may open a
// session with Telnet negotiation; this client takes up no option. A
// received chunk that does not begin with IAC (255) is data as it is. A
// chunk that begins with IAC is read from its start as a run of Telnet
// commands, up to the first byte that does not begin with IAC:
//   - IAC DO or DONT option: answered IAC WONT option;
//   - IAC WILL option: answered IAC DONT option, except WILL ECHO (nothing);
//   - IAC WONT option: nothing;
//   - IAC and a byte 240-250 (a two-byte command): dropped, no answer;
//   - IAC IAC: one data byte 255;
//   - IAC and any other byte: those two bytes are data;
//   - an IAC that ends the chunk, or a command cut by its end: data.
// From the first byte that does not begin with IAC to the end of the chunk
// everything is data. No data byte is ever dropped or moved.
//
// A pure function: chunk in, replies and the data out. The caller sends
// each reply straight to the socket (not through the chunked, logged send
// path) and gives the data bytes to the receive path: first leadingData,
// then the chunk from dataStart on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel::TelnetRefusal {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kOptEcho = 1;
// IAC and a byte from here to kWill - 1 is a command without an option.
constexpr unsigned char kFirstTwoByteCommand = 240;

struct Result {
    // Three-byte replies, in the order they are to be sent.
    std::vector<std::string> replies;
    // Data bytes met among the commands (IAC IAC, IAC and a byte that is no
    // command), in order; they come before the rest of the chunk.
    std::string leadingData;
    // The chunk is data from here to its end; chunk.size() when none is left.
    std::size_t dataStart = 0;
};

Result Refuse(std::string_view chunk);

} // namespace zel::TelnetRefusal

namespace TelnetRefusal = zel::TelnetRefusal;
