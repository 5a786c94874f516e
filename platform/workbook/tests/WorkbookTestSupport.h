// Helpers of the workbook tests: a private folder, files in and out, the
// parts of a saved package, an independent reader (ssconvert) run as an
// argument vector, and the process's descriptors and its limit on them.
#pragma once

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace workbooktest {

namespace fs = std::filesystem;

using zeltest::TempFolder;

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One part of a zip package, or nothing.
inline std::optional<std::string> packagePart(const std::string& path, const std::string& part) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z)
        return std::nullopt;
    zip_stat_t st;
    std::optional<std::string> out;
    if (zip_stat(z, part.c_str(), 0, &st) == 0) {
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen(z, part.c_str(), 0);
        if (f && zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size))
            out = data;
        if (f)
            zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

// Replaces (or adds) one part of a package in place.
inline bool setPackagePart(const std::string& path, const std::string& part,
                           const std::string& data) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), 0, &err);
    if (!z)
        return false;
    void* copy = data.empty() ? nullptr : std::malloc(data.size());
    if (copy)
        std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    const bool ok = src && zip_file_add(z, part.c_str(), src, ZIP_FL_OVERWRITE) >= 0;
    if (!ok)
        zip_source_free(src);
    return zip_close(z) == 0 && ok;
}

// Runs a program with its arguments (no shell); its exit status.
inline int run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sheets of a workbook as ssconvert reads them (formulas recalculated),
// each as CSV text; empty when ssconvert fails.
inline std::vector<std::string> ssconvertSheets(const std::string& workbook,
                                                const TempFolder& folder) {
    const std::string pattern = folder.file("ssconvert-%n.csv");
    if (run({"ssconvert", "--recalc", "-S", workbook, pattern}) != 0)
        return {};
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const std::string f = folder.file("ssconvert-" + std::to_string(i) + ".csv");
        if (!fs::exists(f))
            break;
        out.push_back(readFile(f));
        fs::remove(f);
    }
    return out;
}

// A cell of a sheet part, as the file holds it: its type attribute and the
// text of its value (or inline string).
struct XmlCell {
    std::string type;
    std::string value;
    std::string formula;
};

inline std::optional<XmlCell> sheetXmlCell(const std::string& workbook, int sheetNumber,
                                           const std::string& ref) {
    auto xml = packagePart(workbook, "xl/worksheets/sheet" + std::to_string(sheetNumber) + ".xml");
    if (!xml)
        return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_string(xml->c_str()))
        return std::nullopt;
    for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row"))
        for (pugi::xml_node c : row.children("c"))
            if (ref == c.attribute("r").value()) {
                XmlCell x{c.attribute("t").value(), c.child_value("v"), c.child_value("f")};
                if (x.type == "inlineStr")
                    x.value = c.child("is").child_value("t");
                return x;
            }
    return std::nullopt;
}

// The descriptors the process holds.
inline size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The soft limit on open files, lowered for a while.
class SoftFileLimit {
public:
    explicit SoftFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit lower = saved_;
        lower.rlim_cur = soft;
        set_ = setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~SoftFileLimit() {
        if (set_)
            setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool set() const { return set_; }

private:
    struct rlimit saved_ {};
    bool set_ = false;
};

} // namespace workbooktest
