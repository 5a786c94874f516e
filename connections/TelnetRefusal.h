// Telnet option refusal on the host's TCP stream. The host may open a
// session with Telnet negotiation; this client takes up no option:
//   - IAC DO or DONT option: answered IAC WONT option;
//   - IAC WILL option: answered IAC DONT option, except WILL ECHO (nothing);
//   - IAC WONT option: nothing;
//   - IAC SB ... IAC SE (a subnegotiation): dropped whole, no answer;
//   - IAC and another byte 240-249 (a two-byte command): dropped, no answer;
//   - IAC IAC: one data byte 255;
//   - IAC and any other byte: those two bytes are data.
//
// Stream reads a connection's chunks in order and decides by the host's
// first byte. A host that opens with IAC (every Telnet server opens with its
// offers) is a Telnet host for the whole connection: the units above are
// read wherever they stand, so IAC IAC is one 255 and commands are
// answered or dropped, never shown, and a unit cut by the end of a chunk
// is held and finished with the next chunk; the same bytes give the same
// data and replies however the chunks are cut. A subnegotiation is held
// until its IAC SE, at most kMaxSubnegotiation bytes: one that runs past
// that bound is no subnegotiation, and its bytes are data again. The caller
// gives one that the host leaves unfinished back as data too
// (releaseSubnegotiation), so that nothing waits forever.
//
// A host whose first byte is not IAC is a raw host for the whole
// connection: it may send binary data (a print job's bytes 255 among it),
// and TCP may cut that data anywhere, so that a read holds nothing but bytes
// in the shape of Telnet commands (IAC SE, IAC DO 24). Every byte of every
// chunk it sends is data, and nothing is answered.
//
// Pure functions and a small state: chunk in, replies and the data out.
// The caller sends the replies of one chunk straight to the socket in one
// write (not through the chunked, logged send path) and gives the data
// bytes to the receive path: first leadingData, then the chunk from
// dataStart on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::TelnetRefusal {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kOptEcho = 1;
// IAC and a byte from here to kSb - 1 is a command without an option.
constexpr unsigned char kFirstTwoByteCommand = 240;
// The most bytes a subnegotiation holds, from its IAC SB to its IAC SE.
constexpr std::size_t kMaxSubnegotiation = 1024;

struct Result {
    // The replies, three bytes each, in the order they are to be sent.
    std::string replies;
    // Data bytes met up to the last command (IAC IAC, IAC and a byte that is
    // no command, the data between a Telnet host's commands, the bytes of a
    // subnegotiation past its bound), in order; they come before the rest of
    // the chunk.
    std::string leadingData;
    // The chunk is data from here to its end; chunk.size() when none is left.
    std::size_t dataStart = 0;
    // A subnegotiation ran past kMaxSubnegotiation in this chunk and its
    // bytes were given as data.
    bool subnegotiationTooLong = false;
};

class Stream {
public:
    // One received chunk of the connection, after the ones before it.
    Result read(std::string_view chunk);
    // Inside a subnegotiation that has not ended yet.
    bool inSubnegotiation() const { return at_ == At::Sub || at_ == At::SubIac; }
    // Gives up the unfinished subnegotiation: its bytes, from its IAC SB on,
    // are data; the stream reads on from there as data. Empty outside one.
    std::string releaseSubnegotiation();

private:
    enum class Kind : unsigned char { Undecided, Telnet, Raw };
    // Where a Telnet host's stream stands between two bytes.
    enum class At : unsigned char { Data, Iac, Verb, Sub, SubIac };
    Result readTelnet(std::string_view chunk);
    // The bytes of a subnegotiation from chunk[i] on; returns where it
    // stopped reading (the chunk's end, or just past the subnegotiation).
    std::size_t readSubnegotiation(std::string_view chunk, std::size_t i, Result& r);

    Kind kind_ = Kind::Undecided;
    At at_ = At::Data;
    unsigned char verb_ = 0;
    std::string held_; // the subnegotiation read so far, from its IAC SB on
};

} // namespace zel::TelnetRefusal
