/*
 * Maps a serial port number to its device path through section CommPorts of term.ini, or to a
 * fixed default.
 */
#include "platform/serial/CommPorts.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"

namespace zel::serial {

std::string commPortDevice(const std::string& iniFile, int port) {
    if (port < kFirstCommPort || port > kLastCommPort)
        return {};
    // COM1 falls back to /dev/ttyS0, and COM10 to /dev/ttyS9.
    const std::string fallback = "/dev/ttyS" + std::to_string(port - 1);
    return IniFile::ReadIniOr(iniFile, "CommPorts", "COM" + std::to_string(port), fallback,
                              recordOnceAs("commPortDevice"));
}

} // namespace zel::serial
