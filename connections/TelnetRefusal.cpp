#include "connections/TelnetRefusal.h"

#include <utility>

namespace zel::TelnetRefusal {

namespace {

unsigned char at(std::string_view chunk, std::size_t i) {
    return static_cast<unsigned char>(chunk[i]);
}

// The answer to one option command; none for WONT and for WILL ECHO.
void answer(unsigned char verb, unsigned char option, std::string& replies) {
    unsigned char reply = 0;
    if (verb == kDo || verb == kDont)
        reply = kWont;
    else if (verb == kWill && option != kOptEcho)
        reply = kDont;
    if (reply != 0) {
        replies.push_back(static_cast<char>(kIac));
        replies.push_back(static_cast<char>(reply));
        replies.push_back(static_cast<char>(option));
    }
}

} // namespace

Result Stream::read(std::string_view chunk) {
    if (kind_ == Kind::Undecided && !chunk.empty())
        kind_ = at(chunk, 0) == kIac ? Kind::Telnet : Kind::Raw;
    if (kind_ == Kind::Telnet)
        return readTelnet(chunk);
    return Result{}; // a raw host's chunk: every byte is data
}

// Runs of plain data are copied only when a command follows them; the run
// after the chunk's last command stays in the chunk (dataStart).
Result Stream::readTelnet(std::string_view chunk) {
    Result r;
    std::size_t run = 0; // where the current run of plain data began
    std::size_t i = 0;
    while (i < chunk.size()) {
        if (at_ == At::Data) {
            const std::size_t iac = chunk.find(static_cast<char>(kIac), i);
            if (iac == std::string_view::npos)
                break;
            r.leadingData.append(chunk.substr(run, iac - run));
            at_ = At::Iac;
            i = iac + 1;
            continue;
        }
        if (at_ == At::Sub || at_ == At::SubIac) {
            i = readSubnegotiation(chunk, i, r);
            run = i;
            continue;
        }
        const unsigned char b = at(chunk, i++);
        if (at_ == At::Verb) {
            answer(verb_, b, r.replies);
        } else if (b == kSb) {
            held_.assign({static_cast<char>(kIac), static_cast<char>(kSb)});
            at_ = At::Sub;
            continue;
        } else if (b >= kWill && b != kIac) {
            verb_ = b;
            at_ = At::Verb;
            continue;
        } else if (b == kIac) {
            r.leadingData.push_back(static_cast<char>(kIac));
        } else if (b < kFirstTwoByteCommand) {
            r.leadingData.push_back(static_cast<char>(kIac));
            r.leadingData.push_back(static_cast<char>(b));
        } // else a two-byte command: dropped
        at_ = At::Data;
        run = i;
    }
    r.dataStart = at_ == At::Data ? run : chunk.size();
    return r;
}

std::string Stream::releaseSubnegotiation() {
    if (!inSubnegotiation())
        return {};
    at_ = At::Data;
    return std::exchange(held_, {});
}

// A subnegotiation ends at IAC SE, and IAC IAC among its parameters is one
// of them. Its bytes are kept until then so that one that never ends can
// be given back as data once it passes the bound.
std::size_t Stream::readSubnegotiation(std::string_view chunk, std::size_t i, Result& r) {
    while (i < chunk.size()) {
        const unsigned char b = at(chunk, i++);
        held_.push_back(static_cast<char>(b));
        if (at_ == At::SubIac && b == kSe) {
            held_.clear();
            at_ = At::Data;
            return i;
        }
        at_ = at_ == At::Sub && b == kIac ? At::SubIac : At::Sub;
        if (held_.size() >= kMaxSubnegotiation) {
            r.leadingData += held_;
            r.subnegotiationTooLong = true;
            held_.clear();
            at_ = At::Data;
            return i;
        }
    }
    return i;
}

} // namespace zel::TelnetRefusal
