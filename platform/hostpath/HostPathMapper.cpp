/*
 * Turns a host path, given as cp1252 bytes with a drive letter, into a local path under that
 * drive's folder. The drive folder comes from the Drives section of the ini file, keyed by the
 * upper-case letter, or else from HOME/corvane/<letter>. map splits the rest of the path at either
 * slash, drops ".", lets ".." climb no higher than the drive folder, then matches each component
 * without case against what is on disk. Network paths and paths with no drive come back as an
 * error in Result.
 */
#include "platform/hostpath/HostPathMapper.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/IniFile.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace zel {

namespace {

// Empty components from doubled or leading separators are dropped: "\a//b" gives "a" and "b".
std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case, or
// name itself when there is none (a file about to be created).
std::string matchWithoutCase(const std::string& folder, const std::string& name) {
    // An exact match saves reading the folder.
    if (exists(folder + "/" + name))
        return name;
    DIR* d = opendir(folder.c_str());
    // A folder that cannot be opened, such as one not yet created, keeps the name as given.
    if (!d)
        return name;
    std::string found = name;
    while (dirent* e = readdir(d)) {
        // When several entries differ only in case, the first one readdir returns wins.
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string withoutTrailingSlash(std::string s) {
    // A lone "/" is kept, so a drive folder at the root stays a path.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

HostPathMapper::HostPathMapper(std::string iniFile, std::string homeDir)
    : iniFile_(std::move(iniFile)), homeDir_(std::move(homeDir)) {}

HostPathMapper HostPathMapper::forUser(const std::string& iniFile) {
    const char* home = std::getenv("HOME");
    return HostPathMapper(iniFile, home ? home : "");
}

std::string HostPathMapper::driveFolder(char letter) const {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // No term.ini, no key or an empty one: the default folder.
    const std::string value = IniFile::ReadIniOr(iniFile_, "Drives", std::string(1, upper), "",
                                                 zel::recordOnceAs("HostPathMapper.driveFolder"));
    if (!value.empty())
        return withoutTrailingSlash(value);
    // With HOME unset this becomes /corvane/<letter>.
    return homeDir_ + "/corvane/" + std::string(1, upper);
}

HostPathMapper::Result HostPathMapper::map(const std::string& hostBytes) const {
    const std::string hostPath = Codepages::cp1252ToUtf8(hostBytes);
    Result r;
    if (hostPath.size() >= 2 && (hostPath[0] == '\\' || hostPath[0] == '/') &&
        (hostPath[1] == '\\' || hostPath[1] == '/')) {
        r.error = "Network paths are not supported: " + hostPath;
        return r;
    }
    if (hostPath.size() < 2 || hostPath[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(hostPath[0]))) {
        r.error = "The path names no drive: " + hostPath;
        return r;
    }
    std::string folder = driveFolder(hostPath[0]);
    std::vector<std::string> kept;
    // For "C:\a\..\..\b.txt" only "b.txt" is kept; the second ".." finds nothing left to drop.
    for (const std::string& part : splitComponents(hostPath.substr(2))) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back(); // never above the drive's folder
            continue;
        }
        kept.push_back(part);
    }
    std::string local = folder;
    for (const std::string& part : kept)
        local += "/" + matchWithoutCase(local, part);
    r.ok = true;
    r.path = local;
    return r;
}

} // namespace zel
