// The program's version and the texts of its status window.
#pragma once

#include <string>

#ifndef ZEL_VERSION_MAJOR
#error "ZEL_VERSION_MAJOR, ZEL_VERSION_MINOR and ZEL_VERSION_REVISION come from the build"
#endif

namespace zel {

constexpr int kVersionMajor = ZEL_VERSION_MAJOR;
constexpr int kVersionMinor = ZEL_VERSION_MINOR;
constexpr int kVersionRevision = ZEL_VERSION_REVISION;

constexpr const char* kProgramCaption = "Corvane";
constexpr const char* kLegalText = "Copyright (C) 2026 Corvane developers";
constexpr const char* kFileDescription = "Corvane terminal client";

// "1.0 (Build 1)": major, ".", minor, " (Build ", revision, ")".
inline std::string versionLabel(int major = kVersionMajor, int minor = kVersionMinor,
                                int revision = kVersionRevision) {
    return std::to_string(major) + "." + std::to_string(minor) + " (Build " +
           std::to_string(revision) + ")";
}

// The program's version as it is reported to the database host: major,
// minor and revision joined by "." ("1.2.196").
inline std::string clientVersionText() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

// The legal text, two line breaks (CR LF CR LF) and the file description.
inline std::string aboutText() {
    return std::string(kLegalText) + "\r\n\r\n" + kFileDescription;
}

} // namespace zel
