#include "host/core/CommandLine.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zel {

std::string profileFromArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i)
        joined += (i ? " " : "") + args[i];
    const size_t open = joined.find('"');
    if (open != std::string::npos) {
        const size_t close = joined.find('"', open + 1);
        return joined.substr(open + 1,
                             close == std::string::npos ? std::string::npos : close - open - 1);
    }
    return args.empty() ? std::string("Default") : args.front();
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--home") {
            if (i + 1 < args.size())
                cl.home = args[++i];
        } else if (options && a.rfind("--home=", 0) == 0) {
            cl.home = a.substr(7);
        } else if (options && a.size() > 1 && a[0] == '-') {
            // an option of the toolkit or of a later version: not a profile
        } else {
            cl.profileArgs.push_back(a);
        }
    }
    return cl;
}

namespace {

std::string withoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

BaseFolder resolveBaseFolder(const std::optional<std::string>& homeOption,
                             const std::string& executableFolder) {
    if (homeOption && !homeOption->empty()) {
        const std::string home = withoutTrailingSlash(*homeOption);
        return {home, {home + " (--home)"}};
    }
    if (std::string home = env("ZEL_HOME"); !home.empty()) {
        home = withoutTrailingSlash(home);
        return {home, {home + " ($ZEL_HOME)"}};
    }
    const std::string exe = withoutTrailingSlash(executableFolder);
    if (isFile(executableFolder + "/term.ini"))
        return {exe, {exe}};
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = env("HOME") + "/.config";
    const std::string folder = withoutTrailingSlash(config) + "/corvane";
    return {folder, {exe, folder}};
}

} // namespace zel
