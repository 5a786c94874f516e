// What the command line and the environment decide at start-up: the
// connection profile and the folder that holds term.ini and the session log.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zel {

// The profile name from the arguments after the program's path, options
// already removed. If the arguments, joined with blanks, contain a double
// quote, the name is the text after the first one up to the next one (or to
// the end when none follows). A shell normally strips the quotes, so without
// any the first argument is the name; with no argument it is "Default".
std::string profileFromArguments(const std::vector<std::string>& args);

struct CommandLine {
    // What the program does: run, print its usage or version and end, or
    // end with the error line and the usage (status 2).
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string error;               // Error: one line naming the option, without "\n"
    std::optional<std::string> home; // --home DIR or --home=DIR
    std::vector<std::string> profileArgs;
};

// Splits the arguments after the program's path, as the program was started
// (before the toolkit has seen them), into our options and the rest. The
// toolkit's own options (-platform, -display and the others it documents)
// are left out with their values. "--" ends the options. The first of
// --help (-h), --version, an option neither we nor the toolkit know or
// --home without a folder decides the action.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage that --help prints: the profile argument, the options, and
// where term.ini is looked for (the program's folder given).
std::string usageText(const std::string& executableFolder);

// The folder that holds term.ini and the session log, and the folders that
// were looked at to choose it, as the user is told them when term.ini is
// not there: the --home folder alone ("DIR (--home)"), ZEL_HOME alone
// ("DIR ($ZEL_HOME)"), or the executable's folder and then the
// configuration folder.
struct BaseFolder {
    std::string folder; // no trailing "/"
    std::vector<std::string> searched;
};

// The base folder: the --home option, else ZEL_HOME, else the executable's
// folder when it holds term.ini, else $XDG_CONFIG_HOME/corvane (by default
// ~/.config/corvane).
BaseFolder resolveBaseFolder(const std::optional<std::string>& homeOption,
                             const std::string& executableFolder);

} // namespace zel
