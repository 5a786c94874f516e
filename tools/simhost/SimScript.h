// The script that zelsimhost plays to a client: one command per line.
//
//   # a comment; blank lines are ignored
//   send TEXT        send TEXT as one write; escapes: \e (27) \r \n \t \0
//                    \\ \xHH (one byte in hex) \dNNN (one byte in decimal)
//                    and \s (a space, for trailing blanks); also the byte
//                    notation of the test tables: <ESC> (27) and <n> (one
//                    byte in decimal, 0 to 255); any other "<" is itself
//   pause MS         wait MS milliseconds, still recording what arrives
//   expect TEXT      wait until the bytes received in this session contain
//                    TEXT (same escapes); gives up after the expect timeout
//   timeout MS       the expect timeout from here on (default 10000)
//   close            close the connection (the rest of the script is not played)
//   reset            close with a reset instead of an orderly close
//   drain            wait until the client closes its side
//   echo on|off      from here on, send back what the client sends (its
//                    Telnet option answers left out), as a host that
//                    echoes typing does; off by default
//
// After the last command the host keeps the connection open and records
// until the client closes it.
#pragma once

#include <string>
#include <vector>

namespace zel::simhost {

struct Step {
    enum Kind { Send, Pause, Expect, Timeout, Close, Reset, Drain, Echo } kind;
    std::string bytes; // Send, Expect
    int ms = 0;        // Pause, Timeout; Echo: 1 on, 0 off
};

// What a client sends, less its Telnet commands (byte 255 with the command
// byte, and the option byte after WILL, WONT, DO and DONT), read as one
// stream however it is cut: what a host that echoes sends back.
class TelnetData {
public:
    std::string take(const std::string& bytes);

private:
    int state_ = 0; // 0 data, 1 after IAC, 2 after IAC and an option command
};

// Decodes the escapes above. Throws std::runtime_error on a bad escape.
std::string unescape(const std::string& text);

// Parses a whole script. Throws std::runtime_error naming the line.
std::vector<Step> parseScript(const std::string& text);

} // namespace zel::simhost
