/*
 * Writes saves durably on POSIX/Linux. resolveLinks picks the real file behind symbolic links, and
 * createTemporaryBeside makes an empty temporary in that file's folder for the caller to fill.
 * replace or placeBeside then runs prepare to set the mode (newFileMode supplies one) and fsync
 * the content before renaming, and afterwards fsyncs the folder so the rename itself persists.
 * Each failing step removes the temporary and reports strerror text through the error argument.
 */
#include "platform/workbook/SaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zel::workbook::savefile {

namespace {

std::string reason(int err) {
    return std::strerror(err);
}

// Flushes a file (or a folder) to disk by its name.
bool flush(const std::string& path, bool folder) {
    const int fd = open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    // errno is read before close can change it. A folder whose file system rejects fsync with
    // EINVAL still counts as flushed.
    const bool ok = fsync(fd) == 0 || (folder && errno == EINVAL);
    close(fd);
    return ok;
}

// Name and extension of the file part: "report.xlsx" gives "report" and
// ".xlsx"; a name without a dot (or only a leading one) has no extension.
std::pair<std::string, std::string> splitExtension(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {file, ""};
    return {file.substr(0, dot), file.substr(dot)};
}

// Renames only where no file is, never over one: the kernel's no-replace
// rename, or on file systems without it a hard link and an unlink.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these errors mean no-replace renaming is unsupported. Any other, EEXIST included, is
    // returned with errno intact for the caller to inspect.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // link fails with EEXIST when the name is taken, so this fallback never overwrites either. A
    // failed unlink is ignored; the file is already in place.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

bool prepare(const std::string& temporary, unsigned mode, std::string& error) {
    // The content is flushed before any rename, so the target never names a file whose data is not
    // on disk.
    if (chmod(temporary.c_str(), mode) != 0 || !flush(temporary, false)) {
        // The reason is taken before unlink can overwrite errno.
        error = reason(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", "a/b/c" gives "a/b", "file" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> resolveLinks(const std::string& path, std::string& error) {
    constexpr int kMaxLinks = 40; // as the system's own resolution allows
    std::string p = path;
    // Up to 41 lookups: the starting path plus 40 links followed.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        // A path that does not exist, such as a new file or a dangling link's target, is returned
        // as is, to be created.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        // Links reporting size 0 get a 4096-byte buffer. The extra byte lets a full read reveal
        // truncation.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) {
            error = "the link " + p + " cannot be read";
            return std::nullopt;
        }
        const std::string target(buf.data(), static_cast<size_t>(n));
        // A relative target is taken against the link's own folder, not the working directory.
        p = target.front() == '/' ? target : folderOf(p) + "/" + target;
    }
    error = reason(ELOOP);
    return std::nullopt;
}

std::optional<std::string> createTemporaryBeside(const std::string& target, std::string& error) {
    std::string tmpl = folderOf(target) + "/.zel-save-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp needs a writable, NUL-ended buffer ending in "XXXXXX" and fills in the name there.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(errno);
        return std::nullopt;
    }
    // Only the name is kept; the caller reopens the file to write it.
    close(fd);
    return std::string(name.data());
}

bool replace(const std::string& temporary, const std::string& target, unsigned mode,
             std::string& error) {
    if (!prepare(temporary, mode, error))
        return false;
    // Same folder, so rename replaces the target in one step.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = reason(errno);
        unlink(temporary.c_str());
        return false;
    }
    // The result is ignored: the file is already in place.
    flush(folderOf(target), true);
    return true;
}

std::optional<std::string> placeBeside(const std::string& temporary, const std::string& target,
                                       unsigned mode, std::string& error) {
    if (!prepare(temporary, mode, error))
        return std::nullopt;
    const std::string folder = folderOf(target);
    const size_t slash = target.find_last_of('/');
    const auto [stem, ext] =
        splitExtension(slash == std::string::npos ? target : target.substr(slash + 1));
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
        if (renameNoReplace(temporary, candidate)) {
            flush(folder, true);
            return candidate;
        }
        // EEXIST means the name is taken, so the next number is tried. Any other error ends the
        // search.
        if (errno != EEXIST) {
            error = reason(errno);
            unlink(temporary.c_str());
            return std::nullopt;
        }
    }
    error = "no free name beside it";
    unlink(temporary.c_str());
    return std::nullopt;
}

unsigned newFileMode() {
    unsigned mask = 022;
    // Read from Linux's /proc. If the file or the line is missing, 022 stays in place.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0666u & ~mask;
}

} // namespace zel::workbook::savefile
