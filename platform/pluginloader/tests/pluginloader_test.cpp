#include "PluginLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string binDir() {
    const char* d = std::getenv("ZEL_BIN_DIR");
    return d ? d : ".";
}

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
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelldrXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        journal_ = dir_ + "/journal.txt";
        setenv("ZEL_RECPLUGIN_JOURNAL", journal_.c_str(), 1);
        setenv("ZEL_RECPLUGIN_SCRIPT", (dir_ + "/none.txt").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    zel::PluginLoader loader_{binDir()};
    std::string dir_;
    std::string journal_;
};

TEST_F(LoaderFixture, CreatesTheNamedClassWithBothInterfaces) {
    std::string error = "x";
    zel::ZelPtr<zel::IClientMain> p = loader_.createPlugin("zeltestrec.clsRecorder", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(p.query<zel::IClientReceive>());
    p.reset();
    EXPECT_EQ(readLines(journal_),
              (std::vector<std::string>{"1 Created clsRecorder", "1 Destroyed"}));
}

TEST_F(LoaderFixture, RefusesWhatCannotBeAPlugin) {
    struct Row {
        const char* progId;
        const char* why;
    };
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
        EXPECT_NE(error.find(r.why), std::string::npos) << r.progId << ": " << error;
    }
    // The object without IClientReceive was made and released again at once.
    EXPECT_EQ(readLines(journal_),
              (std::vector<std::string>{"1 Created clsNoReceive", "1 Destroyed"}));
}

TEST_F(LoaderFixture, AThrowingConstructorIsAFailedCreation) {
    std::ofstream(dir_ + "/script.txt") << "1 fail Create\n";
    setenv("ZEL_RECPLUGIN_SCRIPT", (dir_ + "/script.txt").c_str(), 1);
    EXPECT_FALSE(loader_.createPlugin("zeltestrec.clsRecorder"));
    EXPECT_TRUE(loader_.createPlugin("zeltestrec.clsRecorder"));
}

TEST(PluginLoaderFolder, EnvironmentOverrideNamesTheFolder) {
    setenv("ZEL_PLUGIN_DIR", "/some/where", 1);
    EXPECT_EQ(zel::PluginLoader::defaultFolder(), "/some/where");
    unsetenv("ZEL_PLUGIN_DIR");
    const std::string own = zel::PluginLoader::defaultFolder();
    EXPECT_TRUE(std::filesystem::exists(own + "/pluginloader_tests")) << own;
}

} // namespace
