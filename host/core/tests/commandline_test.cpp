/*
 * Checks the command-line parser through tables of argument lists and expected results: which
 * words name the profile, which options are taken out first, which option decides the action, and
 * in what order the base folder is chosen and reported.
 */
#include "host/core/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ProfileRule) {
    struct Row {
        Args args;
        const char* profile;
    };
    // A quoted name wins wherever it stands and text around it is dropped; an unclosed quote takes
    // the rest of the arguments joined by spaces; only the first quoted name counts; with no
    // arguments the name is "Default".
    const Row rows[] = {
        {{"\"Sales\""}, "Sales"},
        {{"before", "\"Sales\"", "after"}, "Sales"},
        {{"x\"Sales\"y"}, "Sales"},
        {{"\"Sales"}, "Sales"},
        {{"\"Sales", "Dept"}, "Sales Dept"},
        {{"\"\""}, ""},
        {{"\"A\"", "\"B\""}, "A"},
        {{}, "Default"},
        // The shell has stripped the quotes: the first argument is the name.
        {{"Sales"}, "Sales"},
        {{"My Sales"}, "My Sales"},
        {{"Sales", "Other"}, "Sales"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zel::profileFromArguments(r.args), r.profile) << testing::PrintToString(r.args);
}

TEST(CommandLine, OptionsAreTakenOutBeforeTheProfileRule) {
    zel::CommandLine cl = zel::parseCommandLine({"--home", "/h", "Sales", "--", "--home", "-x"});
    EXPECT_EQ(cl.action, zel::CommandLine::Action::Run);
    EXPECT_EQ(cl.home, "/h");
    // The "--" ends the options: it is dropped, and everything after it, option-like or not, goes
    // to the profile words.
    EXPECT_EQ(cl.profileArgs, (Args{"Sales", "--home", "-x"}));
    EXPECT_EQ(zel::parseCommandLine({"--home=/a/b"}).home, "/a/b");
    // A lone "-" and a quoted "-x" are not taken as options.
    EXPECT_EQ(zel::parseCommandLine({"-", "\"-x\""}).profileArgs, (Args{"-", "\"-x\""}));
    // The toolkit's options go with their values.
    EXPECT_EQ(zel::parseCommandLine({"-display", ":1", "Sales", "--geometry", "80x25", "-reverse",
                                     "-style=fusion", "Other"})
                  .profileArgs,
              (Args{"Sales", "Other"}));
}

// The first of help, version or a wrong option decides.
TEST(CommandLine, HelpVersionAndWrongOptions) {
    using Action = zel::CommandLine::Action;
    struct Row {
        Args args;
        Action action;
        const char* error;
    };
    // A --home with no value or an empty one is an error, and after "--" even --help is only a
    // profile word.
    const Row rows[] = {
        {{"--help"}, Action::Help, ""},
        {{"Sales", "-h"}, Action::Help, ""},
        {{"--version", "--help"}, Action::Version, ""},
        {{"--bogus", "--help"}, Action::Error, "zelclient: unknown option --bogus"},
        {{"-x", "Sales"}, Action::Error, "zelclient: unknown option -x"},
        {{"--home"}, Action::Error, "zelclient: option --home needs a folder"},
        {{"--home="}, Action::Error, "zelclient: option --home needs a folder"},
        {{"--home", ""}, Action::Error, "zelclient: option --home needs a folder"},
        {{"--", "--help"}, Action::Run, ""},
        // The toolkit's own options are neither ours nor wrong; a value is
        // the option's whatever it looks like.
        {{"-platform", "xcb", "--bogus"}, Action::Error, "zelclient: unknown option --bogus"},
        {{"--platformtheme", "gtk3", "-nograb", "--stylesheet=a.qss", "-qwindowtitle", "-x"},
         Action::Run,
         ""},
        {{"-platformx"}, Action::Error, "zelclient: unknown option -platformx"},
    };
    for (const Row& r : rows) {
        const zel::CommandLine cl = zel::parseCommandLine(r.args);
        EXPECT_EQ(cl.action, r.action) << testing::PrintToString(r.args);
        EXPECT_EQ(cl.error, r.error) << testing::PrintToString(r.args);
    }
}

TEST(CommandLine, BaseFolderOrder) {
    const auto tmp = std::filesystem::temp_directory_path() / "zelbase_test";
    std::filesystem::create_directories(tmp / "exe");
    std::filesystem::create_directories(tmp / "bare");
    // term.ini is what makes the exe folder count; bare has none.
    std::ofstream(tmp / "exe" / "term.ini") << "[AddIn]\n";
    const std::string exe = (tmp / "exe").string();
    const std::string bare = (tmp / "bare").string();

    // The test sets the variables it relies on, so the runner's own environment does not change
    // the result.
    unsetenv("ZEL_HOME");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // The trailing slash of --home is dropped.
    EXPECT_EQ(zel::resolveBaseFolder(std::string("/opt/h/"), exe).folder, "/opt/h");
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, exe).folder, exe);
    // bare has no term.ini, so the search falls to $XDG_CONFIG_HOME/corvane, and without that
    // variable to $HOME/.config/corvane.
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, bare).folder, "/cfg/corvane");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, bare).folder, "/home/u/.config/corvane");
    setenv("ZEL_HOME", "/zh", 1);
    // ZEL_HOME comes before the exe folder even when term.ini is there, but --home comes before
    // ZEL_HOME.
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, exe).folder, "/zh");
    EXPECT_EQ(zel::resolveBaseFolder(std::string("/opt/h"), exe).folder, "/opt/h");
    unsetenv("ZEL_HOME");
    std::filesystem::remove_all(tmp);
}

// The folders named to the user when term.ini is not there.
TEST(CommandLine, BaseFolderSearched) {
    unsetenv("ZEL_HOME");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // An explicit folder, from --home or $ZEL_HOME, is the only one listed, labelled with its
    // source and without its trailing slash; otherwise the exe folder and the config folder are
    // both listed.
    EXPECT_EQ(zel::resolveBaseFolder(std::string("/opt/h/"), "/bin").searched,
              Args{"/opt/h (--home)"});
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, "/no/such/bin").searched,
              (Args{"/no/such/bin", "/cfg/corvane"}));
    setenv("ZEL_HOME", "/zh/", 1);
    EXPECT_EQ(zel::resolveBaseFolder(std::nullopt, "/bin").searched, Args{"/zh ($ZEL_HOME)"});
    unsetenv("ZEL_HOME");
}

} // namespace
