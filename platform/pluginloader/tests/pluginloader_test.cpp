/*
 * Tests the plug-in loader against test libraries in the build folder. It covers the ProgID
 * grammar, creation of a recording plug-in whose journal shows creation and destruction, the
 * reason given for each refusal, library lookup without case in a scratch folder, and the folder
 * override. Before each test the fixture points the recorder's journal and script at a fresh
 * temporary folder.
 */
#include "platform/pluginloader/PluginLoader.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zeltest::binDir;

// A missing file gives an empty list.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST(PluginLoader, ProgIdGrammarIsStrict) {
    struct Row {
        const char* name;
        bool valid;
    };
    // The refused rows cover empty parts, extra dots, path separators, spaces, "-" and ":".
    const Row rows[] = {
        {"zelcltterm.clsTerminal", true},
        {"a_1.B_2", true},
        {"", false},
        {"noclass", false},
        {".cls", false},
        {"lib.", false},
        {"lib.cls.more", false},
        {"../lib.cls", false},
        {"dir/lib.cls", false},
        {"lib.cls/x", false},
        {"lib .cls", false},
        {"lib.cls ", false},
        {"lib-x.cls", false},
        {"lib.cls:1", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zel::PluginLoader::isValidProgId(r.name), r.valid) << r.name;
}

class LoaderFixture : public testing::Test {
protected:
    void SetUp() override {
        // The temporary folder must exist before its path is used.
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
        journal_ = dir_ + "/journal.txt";
        // Overwrite is on, so each test replaces values left by an earlier one.
        setenv("ZEL_RECPLUGIN_JOURNAL", journal_.c_str(), 1);
        // This script file is never written here, so nothing is scripted unless a test writes its
        // own, as the throwing-constructor test does.
        setenv("ZEL_RECPLUGIN_SCRIPT", (dir_ + "/none.txt").c_str(), 1);
    }

    zel::PluginLoader loader_{binDir()};
    zeltest::TempFolder folder_{"zelldr"};
    std::string dir_;
    std::string journal_;
};

TEST_F(LoaderFixture, CreatesTheNamedClassWithBothInterfaces) {
    // error starts out non-empty to show that success clears it.
    std::string error = "x";
    zel::ZelPtr<zel::IClientMain> p = loader_.createPlugin("zeltestrec.clsRecorder", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(p.query<zel::IClientReceive>());
    // The last reference is dropped before the journal is read, so "Destroyed" has been written.
    p.reset();
    EXPECT_EQ(readLines(journal_),
              (std::vector<std::string>{"1 Created clsRecorder", "1 Destroyed"}));
}

TEST_F(LoaderFixture, RefusesWhatCannotBeAPlugin) {
    struct Row {
        const char* progId;
        const char* why;
    };
    // Each row fails at a different step, in createPlugin's order: name, file, ABI tag, factory,
    // interface.
    const Row rows[] = {
        {"zeltestrec/x.clsRecorder", "not a plug-in name"},
        {"zelnosuchlib.clsRecorder", "zelnosuchlib.so"},
        {"zeltestbadabi.clsAny", "ABI tag"},
        {"zeltestrec.clsNoSuchClass", "does not create"},
        {"zeltestrec.clsNoReceive", "no IClientReceive"},
    };
    for (const Row& r : rows) {
        std::string error;
        EXPECT_FALSE(loader_.createPlugin(r.progId, &error)) << r.progId;
        // The reason is matched as a substring, so fuller wording still passes.
        EXPECT_NE(error.find(r.why), std::string::npos) << r.progId << ": " << error;
    }
    // The object without IClientReceive was made and released again at once.
    EXPECT_EQ(readLines(journal_),
              (std::vector<std::string>{"1 Created clsNoReceive", "1 Destroyed"}));
}

TEST_F(LoaderFixture, AThrowingConstructorIsAFailedCreation) {
    // The script makes the first creation fail; the second then succeeds, showing that the failure
    // is not held against the library.
    std::ofstream(dir_ + "/script.txt") << "1 fail Create\n";
    setenv("ZEL_RECPLUGIN_SCRIPT", (dir_ + "/script.txt").c_str(), 1);
    EXPECT_FALSE(loader_.createPlugin("zeltestrec.clsRecorder"));
    EXPECT_TRUE(loader_.createPlugin("zeltestrec.clsRecorder"));
}

// A term.ini written elsewhere may spell a ProgID in another case.
TEST_F(LoaderFixture, ProgIdsDoNotDependOnCase) {
    struct Row {
        const char* progId;
        const char* why; // empty: created
    };
    const Row rows[] = {
        {"ZelTestRec.clsRecorder", ""},
        {"ZELTESTREC.CLSRECORDER", ""},
        {"zeltestrec.ClsNoReceive", "no IClientReceive"}, // the class is found, then refused
        {"ZelTestRec.clsNoSuchClass", "does not create"},
        {"ZelCltTerm.clsTerminal", ""},
        {"ZELCLTSLAVE.ClsSpooler", ""},
        {"ZelTestRec.cls-Recorder", "not a plug-in name"}, // still only by the grammar
    };
    for (const Row& r : rows) {
        std::string error;
        const bool made = static_cast<bool>(loader_.createPlugin(r.progId, &error));
        // An empty why means creation is expected. find("") always succeeds, so the second check
        // holds then.
        EXPECT_EQ(made, *r.why == '\0') << r.progId << ": " << error;
        EXPECT_NE(error.find(r.why), std::string::npos) << r.progId << ": " << error;
    }
}

// Without a file spelt exactly as asked, only a single library whose name
// matches without case is taken.
TEST_F(LoaderFixture, ALibraryNameThatFitsSeveralFilesIsRefused) {
    namespace fs = std::filesystem;
    const std::string folder = dir_ + "/plugins";
    // A scratch folder with copies of the test library under different spellings.
    fs::create_directory(folder);
    const fs::path built = fs::path(binDir()) / "zeltestrec.so";
    // "zel-testrec.so" has the right letters but a "-", so it is never a candidate; "unrelated.so"
    // matches nothing.
    for (const char* name : {"ZelTestRec.so", "zelTESTrec.so", "zel-testrec.so", "unrelated.so"})
        fs::copy_file(built, fs::path(folder) / name);
    {
        zel::PluginLoader loader(folder);
        std::string error;
        // Neither copy is spelt exactly "zeltestrec", and two match without case, so the name is
        // refused.
        EXPECT_FALSE(loader.createPlugin("zeltestrec.clsRecorder", &error));
        EXPECT_NE(error.find("more than one library"), std::string::npos) << error;
        EXPECT_NE(error.find("ZelTestRec.so"), std::string::npos) << error;
        EXPECT_NE(error.find("zelTESTrec.so"), std::string::npos) << error;
        EXPECT_EQ(error.find("zel-testrec.so"), std::string::npos) << "not a library name";
        // The file spelt exactly as asked is taken first.
        EXPECT_TRUE(loader.createPlugin("zelTESTrec.clsRecorder", &error)) << error;
    }
    // With one copy removed, only ZelTestRec.so matches.
    fs::remove(fs::path(folder) / "zelTESTrec.so");
    // A new loader, so nothing cached by the first one is used.
    zel::PluginLoader loader(folder);
    std::string error;
    EXPECT_TRUE(loader.createPlugin("zeltestrec.clsRecorder", &error)) << error;
    // No file matches at all, which gives the "no such library" reason.
    EXPECT_FALSE(loader.createPlugin("zeltestrecx.clsRecorder", &error));
    EXPECT_NE(error.find("no such library"), std::string::npos) << error;
}

TEST(PluginLoaderFolder, EnvironmentOverrideNamesTheFolder) {
    // The variable is set, then unset, so the second call sees the default folder.
    setenv("ZEL_PLUGIN_DIR", "/some/where", 1);
    EXPECT_EQ(zel::PluginLoader::defaultFolder(), "/some/where");
    unsetenv("ZEL_PLUGIN_DIR");
    const std::string own = zel::PluginLoader::defaultFolder();
    // Without the override, the folder is the one holding the test executable.
    EXPECT_TRUE(std::filesystem::exists(own + "/pluginloader_tests")) << own;
}

} // namespace
