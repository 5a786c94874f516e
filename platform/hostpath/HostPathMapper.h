// Maps file paths that the database host names in Windows form
// ("C:\forms\x.bmp") onto this machine's folders.
//
// A drive letter maps to the folder given in term.ini section "Drives"
// (key "C", value a folder), by default ~/corvane/C/. "\" and "/" both
// separate; existing folder and file names are matched without regard to
// case, as on Windows; ".." never climbs out of the drive's folder. A UNC
// path, a path without a drive letter and an unknown drive are refused with
// a message that says why.
//
// The host names a path in its own bytes (Windows-1252); the local path and
// the message are UTF-8, the file system's encoding here. Callers hand the
// host's bytes as they came: the mapper decodes them, once.
#pragma once

#include <string>

namespace zel {

class HostPathMapper {
public:
    struct Result {
        bool ok = false;
        std::string path;  // the local path when ok
        std::string error; // why the path was refused otherwise
    };

    // iniFile: term.ini, for the "Drives" section (may be empty);
    // homeDir: the user's home folder, for the default drive folders.
    HostPathMapper(std::string iniFile, std::string homeDir);

    // The user's own settings: term.ini from the session, $HOME.
    static HostPathMapper forUser(const std::string& iniFile);

    // hostPath: the host's bytes (Windows-1252).
    Result map(const std::string& hostPath) const;

    // The local folder that stands for a drive letter (A-Z, either case).
    std::string driveFolder(char letter) const;

private:
    std::string iniFile_;
    std::string homeDir_;
};

} // namespace zel
