// Serial port numbers to devices: COM1 to COM10 are the keys of section
// CommPorts of term.ini, each a device path; a key that is missing names
// /dev/ttyS0 to /dev/ttyS9. Both the search for the modem and the modem's
// connection find their device here.
#pragma once

#include <string>

namespace zel::serial {

inline constexpr int kFirstCommPort = 1;
inline constexpr int kLastCommPort = 10;

// The device of port `port` as `iniFile` maps it. Empty when the number is
// outside 1 to 10 or its key is given empty: a port that cannot be opened.
// A missing or unreadable term.ini leaves the defaults.
std::string commPortDevice(const std::string& iniFile, int port);

} // namespace zel::serial
