// A terminal window test with a term.ini of its own, in a private folder:
// written from a text, and its keys read back as the window left them.
#pragma once

#include "shared/IniFile.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class TermIniTest : public ::testing::Test {
protected:
    // Writes text as the test's term.ini; its path.
    std::string ini(const std::string& text) {
        const std::string path = folder_.file("term.ini");
        std::ofstream(path) << text;
        return path;
    }
    // A key's value in the file at path, "<missing>" when it has none.
    static std::string value(const std::string& path, const char* section, const char* key) {
        std::string v = "<missing>";
        zel::IniFile::ReadIni(path, section, key, v, "<missing>");
        return v;
    }
    // Another file in the test's folder.
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    zeltest::TempFolder folder_{"zeltermini"};
};
