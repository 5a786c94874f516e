/*
 * Chooses the folder and readable names for workbooks that are to be shown, and saves a workbook
 * under the first name it can claim. workbookStem turns a local time into a name stem.
 * saveNewWorkbook makes the folder, then tries the plain name and the numbered ones in order. It
 * claims each name with an exclusive create before the workbook's saveAs writes to that path, and
 * it removes the claim when the save fails or lands at another path.
 */
#include "spreadsheet/ShowWorkbook.h"

#include "platform/workbook/SaveFile.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zel::sheet {

namespace {

// Free names tried after the plain one before giving up.
constexpr int kMaxSuffix = 9999;

// n == 1 gives the plain name and every other n gets a suffix, so numbering starts at 2: stem
// "Capture X" with n = 3 gives "Capture X (3).xlsx".
std::string nameFor(const std::string& stem, int n) {
    return n == 1 ? stem + ".xlsx" : stem + " (" + std::to_string(n) + ").xlsx";
}

} // namespace

std::string defaultWorkbookFolder() {
    // An empty answer means no documents folder is known, and the home folder takes its place.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return (docs + "/Corvane workbooks").toStdString();
}

std::string workbookStem(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r writes into local rather than into a buffer shared between calls.
    localtime_r(&t, &local);
    char text[64];
    // Hyphens separate the time parts; the longest result is 27 characters, well inside the
    // 64-byte buffer.
    std::strftime(text, sizeof text, "Capture %Y-%m-%d %H-%M-%S", &local);
    return text;
}

zel::workbook::SaveResult saveNewWorkbook(zel::workbook::Workbook& book, const std::string& folder,
                                          const std::string& stem) {
    zel::workbook::SaveResult failed;
    std::error_code ec;
    // An existing folder is no error here; ec is set only when the folder cannot be made.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        failed.error = "The folder " + folder + " could not be made: " + ec.message();
        return failed;
    }
    const unsigned mode = zel::workbook::savefile::newFileMode();
    // EEXIST moves on to the next number; any other error from open ends the search at once with
    // that error.
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string path = folder + "/" + nameFor(stem, n);
        // Claimed empty and exclusively: the save then replaces the empty
        // file, which the layer allows, and no other save can take it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            failed.error = "The workbook " + path + " could not be made: " + std::strerror(errno);
            return failed;
        }
        ::close(fd);
        zel::workbook::SaveResult r = book.saveAs(path);
        // The result goes back to the caller either way; only the empty claim is removed.
        if (!r.ok || r.path != path)
            ::unlink(path.c_str()); // leave no empty claim behind
        return r;
    }
    // Reached only after all 9999 names exist in the folder.
    failed.error = "No free name for a workbook is left in " + folder + ".";
    return failed;
}

} // namespace zel::sheet
