// Folders of a test: a fresh private temporary folder that is removed with
// everything in it when the object goes, and the build's folders that CTest
// names in the environment.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zeltest {

// Where the program and the plug-in libraries were built (ZEL_BIN_DIR).
inline std::string binDir() {
    const char* d = std::getenv("ZEL_BIN_DIR");
    return d ? d : ".";
}

// A folder made with mkdtemp (mode 0700, a name no one can predict) under
// `base`, by default the system's temporary folder ($TMPDIR, else /tmp).
class TempFolder {
public:
    explicit TempFolder(const std::string& stem = "zeltest", const std::string& base = "") {
        std::string tmpl =
            ((base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base)) /
             (stem + "XXXXXX"))
                .string();
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made (its path is then empty).
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // A name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

} // namespace zeltest
