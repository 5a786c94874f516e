/*
 * Turns an operating system version record into a small code. GetVersion takes the current record
 * and passes it to codeFor, which chooses first by platform family and then by major and minor
 * version.
 */
#include "terminal/window/CWindowsVersion.h"

namespace zel::term {

namespace {

constexpr int32_t kSingleBytePlatform = 1;
constexpr int32_t kNtPlatform = 2;

int32_t singleByteCode(int32_t minor) {
    switch (minor) {
    case 0:
        return 1;
    case 10:
        return 2;
    case 90:
        return 3;
    default:
        return 0;
    }
}

int32_t ntCode(int32_t major, int32_t minor) {
    switch (major) {
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        // Under major 5 any minor other than 0 or 1 gives 8; for example, 5.2 gives 8.
        return minor == 0 ? 6 : minor == 1 ? 7 : 8;
    default:
        return 0;
    }
}

} // namespace

int32_t CWindowsVersion::codeFor(const OsVersionRecord& record) {
    if (record.platformId == kSingleBytePlatform) {
        return singleByteCode(record.minorVersion);
    }
    if (record.platformId == kNtPlatform) {
        return ntCode(record.majorVersion, record.minorVersion);
    }
    // An unknown platformId gives 0, which usesAnsiText maps to the wide-text path.
    return 0;
}

OsVersionRecord CWindowsVersion::currentRecord() {
    // Linux is neither of the two families the codes tell apart.
    return OsVersionRecord{};
}

int32_t CWindowsVersion::GetVersion() const {
    return codeFor(currentRecord());
}

} // namespace zel::term
