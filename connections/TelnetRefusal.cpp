#include "connections/TelnetRefusal.h"

namespace zel::TelnetRefusal {

namespace {

std::string reply(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

unsigned char at(std::string_view chunk, std::size_t i) {
    return static_cast<unsigned char>(chunk[i]);
}

// The answer to one option command; none for WONT and for WILL ECHO.
void answer(unsigned char verb, unsigned char option, Result& r) {
    if (verb == kDo || verb == kDont)
        r.replies.push_back(reply(kWont, option));
    else if (verb == kWill && option != kOptEcho)
        r.replies.push_back(reply(kDont, option));
}

} // namespace

Result Refuse(std::string_view chunk) {
    Result r;
    std::size_t i = 0;
    // Each step reads one unit that begins with IAC; the first byte that
    // does not, an IAC alone at the end, or a command cut by the end leaves
    // the rest of the chunk as data.
    while (i + 1 < chunk.size() && at(chunk, i) == kIac) {
        const unsigned char b = at(chunk, i + 1);
        if (b == kIac) {
            r.leadingData.push_back(static_cast<char>(kIac));
            i += 2;
        } else if (b >= kWill) {
            if (i + 2 >= chunk.size())
                break;
            answer(b, at(chunk, i + 2), r);
            i += 3;
        } else if (b >= kFirstTwoByteCommand) {
            i += 2;
        } else {
            r.leadingData.append(chunk.substr(i, 2));
            i += 2;
        }
    }
    r.dataStart = i;
    return r;
}

Result Stream::read(std::string_view chunk) {
    if (kind_ == Kind::Undecided && !chunk.empty())
        kind_ = at(chunk, 0) == kIac ? Kind::Telnet : Kind::Raw;
    if (kind_ == Kind::Telnet)
        return readTelnet(chunk);
    return Refuse(chunk);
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
        const unsigned char b = at(chunk, i++);
        if (at_ == At::Verb) {
            answer(verb_, b, r);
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

} // namespace zel::TelnetRefusal
