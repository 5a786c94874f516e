// Opening, inspecting and saving workbooks: the never-overwrite rule lives
// here.
#include "platform/workbook/Package.h"
#include "platform/workbook/SaveFile.h"
#include "platform/workbook/Workbook.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zel::workbook {

namespace {

// Returns nothing when stat fails for any reason; callers read that as "no file there".
std::optional<struct stat> statOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

// A file as it stands: the same file, unchanged since, has the same stamp.
template <class Stamp> Stamp stampOf(const struct stat& st) {
    // Any change to device, inode, size or modification time (in nanoseconds) gives a different
    // stamp.
    return Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                 static_cast<uint64_t>(st.st_size),
                 st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec};
}

// Why a file is left as it is, for the user.
std::string whyKept(const ReadVerdict& v) {
    if (!v.readable)
        return "could not be read as a workbook (" + v.error + ")";
    std::string list;
    for (size_t i = 0; i < v.notKept.size(); ++i)
        list += (i == 0 ? "" : i + 1 == v.notKept.size() ? " and " : ", ") + v.notKept[i];
    return "holds " + list + ", which this program would not keep";
}

} // namespace

ReadVerdict Workbook::inspect(const std::string& path) {
    // No workbook pointer is passed, so only the verdict comes back.
    return PackageReader::read(path, nullptr);
}

OpenResult Workbook::open(const std::string& path) {
    OpenResult r;
    std::unique_ptr<Workbook> book;
    const ReadVerdict v = PackageReader::read(path, &book);
    if (!v.readable) {
        r.error = "\"" + path + "\" could not be read as a workbook: " + v.error;
        return r;
    }
    book->fullName_ = path;
    // Only a file read with nothing lost gets a stamp; saveAs replaces a target whose stamp still
    // matches without reading it again.
    if (v.keptWhole()) {
        if (auto st = statOf(path))
            book->knownWhole_ = stampOf<FileStamp>(*st);
    }
    r.workbook = std::move(book);
    r.notKept = v.notKept;
    return r;
}

OpenResult Workbook::createFromTemplate(const std::string& path) {
    OpenResult r;
    std::unique_ptr<Workbook> book;
    const ReadVerdict v = PackageReader::read(path, &book);
    if (!v.readable) {
        r.workbook = createNew();
        r.notices.push_back("The template \"" + path + "\" could not be read as a workbook (" +
                            v.error + "); a blank workbook was made instead.");
        return r;
    }
    // fullName_ stays empty, so save() refuses until saveAs gives the workbook a file.
    r.workbook = std::move(book); // a new workbook: no file of its own yet
    r.notKept = v.notKept;
    return r;
}

SaveResult Workbook::save() {
    if (fullName_.empty()) {
        SaveResult r;
        r.error = "the workbook has no file yet";
        return r;
    }
    return saveAs(fullName_);
}

SaveResult Workbook::saveAs(const std::string& path) {
    SaveResult r;
    // The checks and the replacement below act on the file the path's links lead to.
    auto target = savefile::resolveLinks(path, r.error);
    if (!target) {
        r.error = "\"" + path + "\" cannot be saved: " + r.error;
        return r;
    }
    // An existing file is replaced only when nothing in it would be lost.
    bool beside = false;
    unsigned mode = savefile::newFileMode();
    std::string why;
    // A missing target is a new file: nothing in it can be lost, and it gets newFileMode.
    if (auto st = statOf(*target)) {
        if (!S_ISREG(st->st_mode)) {
            r.error = "\"" + path + "\" cannot be saved: it is not a file";
            return r;
        }
        // Permission, set-id and sticky bits carry over to the replacement.
        mode = st->st_mode & 07777;
        // An unset knownWhole_ never equals a stamp, so any nonempty file this workbook did not
        // read whole or save is inspected; if anything in it would not be kept, the save goes
        // beside it.
        if (st->st_size > 0 && stampOf<FileStamp>(*st) != knownWhole_) {
            const ReadVerdict v = inspect(*target);
            beside = !v.keptWhole();
            why = whyKept(v);
        }
    }
    auto temporary = savefile::createTemporaryBeside(*target, r.error);
    if (!temporary) {
        r.error = "\"" + path + "\" cannot be saved: " + r.error;
        return r;
    }
    // The whole workbook is written to the temporary before the target is touched, so a failed
    // write leaves the target as it was and only the temporary is removed.
    if (std::string e = PackageWriter::write(*this, *temporary); !e.empty()) {
        unlink(temporary->c_str());
        r.error = "\"" + path + "\" cannot be saved: " + e;
        return r;
    }
    if (beside) {
        auto placed = savefile::placeBeside(*temporary, *target, mode, r.error);
        if (!placed) {
            r.error = "\"" + path + "\" cannot be saved beside the existing file: " + r.error;
            return r;
        }
        r.path = *placed;
        r.notices.push_back("The workbook was saved as \"" + r.path + "\": \"" + path + "\" " +
                            why + ", so it was left as it was.");
    } else {
        if (!savefile::replace(*temporary, *target, mode, r.error)) {
            r.error = "\"" + path + "\" cannot be saved: " + r.error;
            return r;
        }
        r.path = path;
    }
    r.ok = true;
    // The workbook now belongs to the file actually written, possibly the one beside, and its
    // fresh stamp spares the next save an inspection; if stat fails the stamp stays unset and the
    // next save inspects.
    fullName_ = r.path;
    knownWhole_.reset();
    if (auto st = statOf(r.path))
        knownWhole_ = stampOf<FileStamp>(*st);
    return r;
}

} // namespace zel::workbook
