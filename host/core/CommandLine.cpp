/*
 * Reads the client's arguments and decides where it finds its files. parseCommandLine walks the
 * arguments once, choosing the action (run, help, version or error), taking the --home folder,
 * skipping the toolkit's own options and keeping every other word as a profile word.
 * profileFromArguments picks the profile from a list of such words. usageText describes these
 * rules. resolveBaseFolder picks the folder of term.ini in a fixed order: --home, then $ZEL_HOME,
 * then the program's folder if it holds term.ini, else the config folder.
 */
#include "host/core/CommandLine.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace zel {

// Joining with spaces puts a quoted name spread over several arguments back together: {"\"My",
// "Host\""} joins to "\"My Host\"" and yields "My Host". An unclosed quote takes everything after
// it, and "\"\"" yields an empty name.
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
    // With no quote anywhere, the first argument is the profile as it stands.
    return args.empty() ? std::string("Default") : args.front();
}

namespace {

// The toolkit's own options (those its documentation lists for every
// program, and those of its X11 platform), written with "-" or "--". The
// toolkit takes them out of the arguments itself: they are neither ours nor
// wrong. The first list takes the next argument as its value.
constexpr std::string_view kToolkitOptionsWithValue[] = {"platform",
                                                         "platformpluginpath",
                                                         "platformtheme",
                                                         "plugin",
                                                         "qwindowgeometry",
                                                         "qwindowicon",
                                                         "qwindowtitle",
                                                         "session",
                                                         "qmljsdebugger",
                                                         "style",
                                                         "stylesheet",
                                                         "display",
                                                         "geometry",
                                                         "title",
                                                         "icon",
                                                         "name",
                                                         "visual"};
constexpr std::string_view kToolkitFlags[] = {"reverse", "testability", "nograb", "dograb",
                                              "widgetcount"};
constexpr std::string_view kToolkitOptionsWithJoinedValue[] = {
    "style=", "stylesheet=", "qmljsdebugger="};

struct ToolkitOption {
    bool known = false;
    bool takesValue = false;
};

ToolkitOption toolkitOption(const std::string& arg) {
    std::string_view name(arg);
    // The caller passes only arguments of two or more characters that start with "-", so at least
    // one character is always there to remove.
    name.remove_prefix(name.rfind("--", 0) == 0 ? 2 : 1);
    for (std::string_view o : kToolkitOptionsWithValue)
        if (name == o)
            return {true, true};
    for (std::string_view o : kToolkitFlags)
        if (name == o)
            return {true, false};
    // Matched by prefix, so "-style=fusion" is known and, carrying its value, takes no next
    // argument.
    for (std::string_view o : kToolkitOptionsWithJoinedValue)
        if (name.rfind(o, 0) == 0)
            return {true, false};
    return {};
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    using Action = CommandLine::Action;
    CommandLine cl;
    // Only the first deciding option counts: once the action leaves Run, a later --help, --version
    // or error changes neither the action nor its message.
    auto decide = [&cl](Action action, std::string error = {}) {
        if (cl.action == Action::Run) {
            cl.action = action;
            cl.error = std::move(error);
        }
    };
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-", any word without a leading dash, and every argument after "--" become
        // profile words.
        if (!options || a.size() < 2 || a[0] != '-') {
            cl.profileArgs.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "--help" || a == "-h") {
            decide(Action::Help);
        } else if (a == "--version") {
            decide(Action::Version);
        } else if (a == "--home" || a.rfind("--home=", 0) == 0) {
            // "--home=" with nothing after it, or "--home" as the last argument, is an error.
            // "--home" otherwise takes the next argument as its folder even when it starts with a
            // dash. A later valid --home still sets home.
            std::string folder;
            if (a != "--home")
                folder = a.substr(7);
            else if (i + 1 < args.size())
                folder = args[++i];
            if (folder.empty())
                decide(Action::Error, "zelclient: option --home needs a folder");
            else
                cl.home = folder;
        } else if (const ToolkitOption t = toolkitOption(a); t.known) {
            // Skipping the value keeps it out of the profile words; at the end of the arguments
            // there is no value to skip.
            if (t.takesValue && i + 1 < args.size())
                ++i;
        } else {
            decide(Action::Error, "zelclient: unknown option " + a);
        }
    }
    return cl;
}

namespace {

std::string withoutTrailingSlash(std::string dir) {
    // A lone "/" is kept, so the root stays a path: "/a//" becomes "/a", "//" becomes "/".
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

std::string configFolder() {
    std::string config = env("XDG_CONFIG_HOME");
    // An empty $HOME gives "/.config", so the folder becomes "/.config/corvane".
    if (config.empty())
        config = env("HOME") + "/.config";
    return withoutTrailingSlash(config) + "/corvane";
}

} // namespace

std::string usageText(const std::string& executableFolder) {
    return "Usage: zelclient [--home DIR] [\"PROFILE\"]\n"
           "\n"
           "Connects to the database host with the connection profile PROFILE, a\n"
           "section of term.ini. The profile is the text after the first double quote\n"
           "of the arguments up to the next one (or to the end); without a double\n"
           "quote it is the first argument, and \"Default\" when there is none.\n"
           "\n"
           "  --home DIR   the folder of term.ini and the session log zellog.txt\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "  --           end of the options\n"
           "\n"
           "The toolkit's own options (-platform, -display and the others it documents)\n"
           "are left to it.\n"
           "\n"
           "term.ini is looked for in the --home folder, else in $ZEL_HOME, else beside\n"
           "the program (" +
           withoutTrailingSlash(executableFolder) + ") when it holds one, else in\n" +
           configFolder() + ".\n";
}

BaseFolder resolveBaseFolder(const std::optional<std::string>& homeOption,
                             const std::string& executableFolder) {
    // An empty --home counts as not given. The second member holds the place or places the choice
    // stands for, with the source of the first two cases added in brackets.
    if (homeOption && !homeOption->empty()) {
        const std::string home = withoutTrailingSlash(*homeOption);
        return {home, {home + " (--home)"}};
    }
    if (std::string home = env("ZEL_HOME"); !home.empty()) {
        home = withoutTrailingSlash(home);
        return {home, {home + " ($ZEL_HOME)"}};
    }
    const std::string exe = withoutTrailingSlash(executableFolder);
    // The unstripped folder is tested. "/opt/z/" gives "/opt/z//term.ini", which stat resolves the
    // same.
    if (isFile(executableFolder + "/term.ini"))
        return {exe, {exe}};
    const std::string folder = configFolder();
    // Both the program's folder and the config folder are listed, but only the config folder is
    // chosen.
    return {folder, {exe, folder}};
}

} // namespace zel
