// Telnet option refusal on the host's TCP stream. The host may open a
// session with Telnet negotiation; this client takes up no option:
//   - IAC DO or DONT option: answered IAC WONT option;
//   - IAC WILL option: answered IAC DONT option, except WILL ECHO (nothing);
//   - IAC WONT option: nothing;
//   - IAC and a byte 240-250 (a two-byte command): dropped, no answer;
//   - IAC IAC: one data byte 255;
//   - IAC and any other byte: those two bytes are data.
//
// Refuse reads one chunk on its own: a chunk that does not begin with IAC
// (255) is data as it is; one that begins with IAC is read from its start as
// a run of the units above, up to the first byte that does not begin with
// IAC, and from there to its end everything is data; an IAC that ends the
// chunk, or a command cut by its end, is data too. No data byte is ever
// dropped or moved.
//
// Stream reads a connection's chunks in order and decides by the host's
// first byte. A host that opens with IAC (every Telnet server opens with its
// offers) is a Telnet host for the whole connection: the units above are
// read wherever they stand, so IAC IAC is one 255 and commands are
// answered or dropped, never shown, and a unit cut by the end of a chunk
// is held and finished with the next chunk; the same bytes give the same
// data and replies however the chunks are cut. A host whose first byte is
// not IAC may send binary data (a print job's bytes 255 among it): each of
// its chunks is read by Refuse, so a chunk that does not begin with IAC
// keeps every byte.
//
// Pure functions and a small state: chunk in, replies and the data out.
// The caller sends each reply straight to the socket (not through the
// chunked, logged send path) and gives the data bytes to the receive path:
// first leadingData, then the chunk from dataStart on.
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
    // Data bytes met up to the last command (IAC IAC, IAC and a byte that is
    // no command, and for a Telnet host the data between commands), in
    // order; they come before the rest of the chunk.
    std::string leadingData;
    // The chunk is data from here to its end; chunk.size() when none is left.
    std::size_t dataStart = 0;
};

Result Refuse(std::string_view chunk);

class Stream {
public:
    // One received chunk of the connection, after the ones before it.
    Result read(std::string_view chunk);

private:
    enum class Kind : unsigned char { Undecided, Telnet, Raw };
    // Where a Telnet host's stream stands between two bytes.
    enum class At : unsigned char { Data, Iac, Verb };
    Result readTelnet(std::string_view chunk);

    Kind kind_ = Kind::Undecided;
    At at_ = At::Data;
    unsigned char verb_ = 0;
};

} // namespace zel::TelnetRefusal
