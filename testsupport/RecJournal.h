// Test helpers around the recording plug-in (testsupport/recplugin): a private
// folder with its journal and script files, and reading the journal back.
#pragma once

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zeltest {

// A fresh temporary folder holding journal.txt, script.txt and term.ini
// paths; points the recording plug-in at them through the environment.
class RecFolder {
public:
    RecFolder() {
        EXPECT_TRUE(folder_.made());
        setenv("ZEL_RECPLUGIN_JOURNAL", journal().c_str(), 1);
        setenv("ZEL_RECPLUGIN_SCRIPT", script().c_str(), 1);
    }

    std::string dir() const { return folder_.path(); }
    std::string journal() const { return folder_.file("journal.txt"); }
    std::string script() const { return folder_.file("script.txt"); }
    std::string iniFile() const { return folder_.file("term.ini"); }

    void writeScript(const std::string& text) const { std::ofstream(script()) << text; }
    void writeIni(const std::string& text) const { std::ofstream(iniFile()) << text; }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(journal());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // The journal without the lines for which drop(line) is true.
    template <class Pred> std::vector<std::string> linesWithout(Pred drop) const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (!drop(l))
                out.push_back(l);
        return out;
    }
    // The bytes plug-in 1 was handed one by one (its ReceiveData lines), in
    // order.
    std::string receivedData() const {
        const std::string prefix = "1 ReceiveData ";
        std::string data;
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        return data;
    }
    void clearJournal() const { std::ofstream(journal(), std::ios::trunc); }

private:
    TempFolder folder_{"zelrec"};
};

inline bool contains(const std::string& line, const std::string& what) {
    return line.find(what) != std::string::npos;
}

} // namespace zeltest
