// Tells the families and versions of the PC operating system apart with one
// call. The terminal window asks once, when it loads, and draws its text
// with the byte-oriented text path on the old single-byte family (codes 1 to
// 3) and with the wide-text path on every other system.
#pragma once

#include <cstdint>

namespace zel::term {

// The three fields of the operating system's version record that decide the
// code.
struct OsVersionRecord {
    int32_t platformId = 0; // 1: the single-byte family, 2: the NT family, else other
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
};

class CWindowsVersion {
public:
    // The version code of the system this program runs on. Linux belongs to
    // neither family, so the code is 0: the wide-text path.
    int32_t GetVersion() const;

    // The code for a version record: 1 to 3 for the single-byte family
    // (95, 98, Me), 4 to 8 for the NT family up to 5.x, 0 for anything else.
    static int32_t codeFor(const OsVersionRecord& record);

    // The record this system reports.
    static OsVersionRecord currentRecord();

    // True when a code chooses the byte-oriented text path.
    static bool usesAnsiText(int32_t code) { return code >= 1 && code <= 3; }
};

} // namespace zel::term
