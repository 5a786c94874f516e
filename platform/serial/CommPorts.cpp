#include "platform/serial/CommPorts.h"

#include "shared/IniFile.h"
#include "shared/ZelError.h"

namespace zel::serial {

std::string commPortDevice(const std::string& iniFile, int port) {
    if (port < kFirstCommPort || port > kLastCommPort)
        return {};
    const std::string fallback = "/dev/ttyS" + std::to_string(port - 1);
    std::string device = fallback;
    try {
        IniFile::ReadIni(iniFile, "CommPorts", "COM" + std::to_string(port), device, fallback);
    } catch (const ZelError&) {
        // No term.ini: the reader has left the default in place.
    }
    return device;
}

} // namespace zel::serial
