#include "spreadsheet/frmExcel.h"

#include "platform/workbook/TextImport.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "spreadsheet/ShowWorkbook.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::sheet {

// What the worker found, handed back to the window.
struct ProcessOutcome {
    std::string shownPath;
    zel::workbook::Notices notices;
    zel::notify::Notice error;
    bool keepFile = false; // a definition nothing read: the user gets the file
    // The workbook could not be saved: a capture file is kept, since it is
    // all that holds the data.
    bool unsaved = false;
};

namespace {

// The first line decides whether a capture is a workbook definition; only
// this much of it is read, so a capture without line ends is never read
// whole to find out.
constexpr int32_t kFirstLineBytes = 64 * 1024;

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isDefinitionLine(const std::string& line) {
    const std::string l = lowered(line);
    for (const char* tag : {"<xml", "<sheet", "<cell", "<mergedata", "<excel"})
        if (l.find(tag) != std::string::npos)
            return true;
    return false;
}

bool isWorkbookFile(const std::string& ext) {
    return ext == "xls" || ext == "xlsx" || ext == "ods";
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A workbook file is shown as it is: it must be a regular file we can read.
void openExisting(const std::string& path, ProcessOutcome& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        out.error = "The workbook " + path + " cannot be opened: " + std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = "The workbook " + path + " cannot be opened: it is not a file.";
        return;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = "The workbook " + path + " cannot be opened: " + std::strerror(errno);
        return;
    }
    ::close(fd);
    out.shownPath = path;
}

// Tab-separated text into "Sheet1" of a new workbook from A1, saved in the
// per-user folder.
void importAsText(const std::string& path, const std::string& folder, const std::string& stem,
                  ProcessOutcome& out) {
    using namespace zel::workbook;
    std::unique_ptr<Workbook> book = Workbook::createNew();
    Worksheet* sheet = book->findSheet("Sheet1");
    if (!sheet) {
        sheet = book->addSheet();
        if (sheet)
            sheet->rename("Sheet1");
    }
    if (!sheet) {
        out.error = "The captured data could not be placed in a workbook.";
        return;
    }
    ImportResult imported = importTextFile(*sheet, CellRef{0, 0}, path, QueryTableSettings{});
    out.notices.insert(out.notices.end(), imported.notices.begin(), imported.notices.end());
    if (!imported.ok) {
        out.error = "The captured data could not be read: " + imported.error;
        return;
    }
    SaveResult saved = saveNewWorkbook(*book, folder, stem);
    out.notices.insert(out.notices.end(), saved.notices.begin(), saved.notices.end());
    if (!saved.ok) {
        out.error = "The workbook could not be saved: " + saved.error;
        out.unsaved = true;
        return;
    }
    out.shownPath = saved.path;
}

void runDefinition(const std::string& path, const std::string& folder, const std::string& stem,
                   const DefinitionInterpreter& interpreter, const HostFileMapper& mapFile,
                   const std::shared_ptr<std::atomic<int64_t>>& progress, ProcessOutcome& out) {
    DefinitionRequest request;
    request.path = path;
    request.mapFile = mapFile;
    request.progress = progress;
    request.saveNew = [folder, stem](zel::workbook::Workbook& book) {
        return saveNewWorkbook(book, folder, stem);
    };
    DefinitionOutcome d = interpreter ? interpreter(request) : DefinitionOutcome{};
    out.notices = std::move(d.notices);
    if (!d.handled) {
        out.keepFile = true;
        out.error = "Workbook definitions are not read by this version; the definition is "
                    "kept in " +
                    path + ".";
        return;
    }
    out.error = std::move(d.error);
    out.shownPath = std::move(d.shownPath);
    out.unsaved = d.unsaved;
}

} // namespace

std::shared_ptr<frmExcel> frmExcel::create(const SheetServices& services) {
    return std::shared_ptr<frmExcel>(new frmExcel(services));
}

frmExcel::frmExcel(const SheetServices& services) : services_(services) {
    if (services_.makeView)
        view_ = services_.makeView();
    if (services_.clock)
        timer1_ = services_.clock->createTimer(kTimer1Ms, true, [this] { Timer1_Timer(); });
}

frmExcel::~frmExcel() = default;

void frmExcel::FileName(const std::string& path) {
    if (!file_)
        file_ = std::make_unique<zel::files::cFileIO>();
    file_->FullFileName(path);
}

void frmExcel::notice(const zel::notify::Notice& notice) {
    if (services_.notifier)
        services_.notifier->show(notice);
}

// ------------------------------------------------------------------ capture

void frmExcel::StartCapture(int32_t NumBytes) {
    file_ = std::make_unique<zel::files::cFileIO>();
    deleteFlag_ = true;
    definition_ = false;
    captured_ = 0;
    captureCut_ = false;
    captureLost_ = !file_->OpenTempFile("W", "", "");
    if (captureLost_)
        notice("A capture could not be kept: no temporary file could be made in " +
               temporaryFolder() + ". Its data is dropped.");
    UpdateStatusMsg("");
    paint_.value = 1;
    paint_.max = static_cast<double>(NumBytes) + 1;
    UpdateBarSTatus();
    if (NumBytes > 0)
        show(true);
    startTime_ = services_.clock ? services_.clock->seconds() : 0;
    ready_ = busy_ = false;
    pending_ = 0;
    displayed_ = false;
    shown_.clear();
}

void frmExcel::WriteCapture(uint8_t byte) {
    if (!captureLost_ && !captureCut_ && file_ && captured_ >= captureLimit_) {
        captureCut_ = true;
        notice("The capture is larger than " + std::to_string(captureLimit_ >> 20) +
               " MB; the rest of it was left out. The workbook holds what came before.");
    }
    if (!captureLost_ && !captureCut_ && file_) {
        ++captured_;
        file_->WriteData(std::string(1, static_cast<char>(byte)));
        if (!file_->ErrorMsg.empty()) {
            // Told once; the rest of the capture is not written either, so
            // that a full disk costs no failing write per byte.
            captureLost_ = true;
            notice("A capture could not be kept whole: " + file_->ErrorMsg +
                   ". The rest of its data is dropped.");
        }
    }
    if (paint_.max <= 10) {
        if (paint_.max < 10 && services_.clock &&
            services_.clock->seconds() - startTime_ > kQuietSeconds)
            AddToProgressBar(99999);
        if (paint_.max < 10)
            return;
    }
    if (paint_.value + 1 > paint_.max)
        paint_.max *= 1.5; // the byte that grows the bar is not counted
    else
        paint_.value += 1;
    UpdateBarSTatus();
}

void frmExcel::EndCapture() {
    if (file_ && !captureLost_) {
        file_->CloseFile();
        if (file_->OpenFile("", "R", "")) {
            std::string head;
            file_->ReadData(head, 0, kFirstLineBytes);
            head = head.substr(0, head.find_first_of("\r\n"));
            definition_ = isDefinitionLine(head);
            file_->CloseFile();
            if (definition_)
                file_->FileExt("xml");
        }
    } else if (file_) {
        file_->CloseFile();
    }
    show(false);
}

// ----------------------------------------------------------------- progress

void frmExcel::AddToProgressBar(int32_t n) {
    paint_.max += n;
    show(true);
    UpdateBarSTatus();
}

void frmExcel::UpdateBarSTatus() {
    changed();
}

std::string frmExcel::barCaption() const {
    std::string text =
        QLocale().toString(static_cast<qlonglong>(std::floor(paint_.value))).toStdString() + "/";
    if (paint_.max > 1024)
        return text + std::to_string(static_cast<long long>(std::floor(paint_.max / 1024))) + "kb";
    return text + QString::number(paint_.max, 'g', 7).toStdString();
}

void frmExcel::UpdateStatusMsg(const std::string& text) {
    paint_.status = text.empty() ? kUploading : text;
    changed();
}

void frmExcel::show(bool visible) {
    paint_.visible = visible;
    changed();
}

// Many bytes arrive between two passes of the event loop: the widgets are
// brought up to date once, when the loop is reached again.
void frmExcel::changed() {
    if (!view_ || paintScheduled_)
        return;
    paintScheduled_ = true;
    view_->schedulePaint([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->paintNow();
    });
}

void frmExcel::paintNow() {
    paintScheduled_ = false;
    if (!view_)
        return;
    paint_.barText = barCaption();
    view_->apply(paint_);
}

// -------------------------------------------------------------- processing

void frmExcel::enableTimer1() {
    if (timer1_)
        timer1_->start();
}

bool frmExcel::timer1Enabled() const {
    return timer1_ && timer1_->isActive();
}

void frmExcel::Timer1_Timer() {
    if (timer1_)
        timer1_->stop();
    if (ended_)
        return;
    // A processed file is not processed again: a capture file is gone by
    // then, and the workbook made from it is what a later display shows.
    if (ready_ || busy_)
        return;
    resumeAfterError("frmExcel.Timer1_Timer", [&] { ProcessControlFile(); });
}

void frmExcel::ProcessControlFile() {
    busy_ = true;
    if (!file_ || captureLost_) {
        ProcessOutcome nothing; // the user was told when the data was lost
        finishProcessing(nothing);
        return;
    }
    const std::string path = file_->FullFileName();
    const std::string ext = lowered(file_->FileExt());
    const std::string folder = services_.workbookFolder;
    const std::string stem = services_.workbookStem
                                 ? services_.workbookStem()
                                 : workbookStem(std::chrono::system_clock::now());
    DefinitionInterpreter interpreter = services_.interpreter;
    if (ext == "xml")
        startDefinitionProgress();
    auto progress = definitionRead_;
    HostFileMapper mapFile = services_.mapFile;
    auto outcome = std::make_shared<ProcessOutcome>();
    auto work = [=] {
        resumeAfterError("frmExcel.ProcessControlFile", [&] {
            if (isWorkbookFile(ext))
                openExisting(path, *outcome);
            else if (ext == "xml")
                runDefinition(path, folder, stem, interpreter, mapFile, progress, *outcome);
            else
                importAsText(path, folder, stem, *outcome);
        });
    };
    // The window stays alive until the outcome is back, even when it is
    // ended meanwhile.
    auto done = [self = shared_from_this(), outcome] { self->finishProcessing(*outcome); };
    if (services_.runner) {
        services_.runner->run(std::move(work), std::move(done));
    } else {
        work();
        done();
    }
}

// The worker reads the definition while the event loop goes on: the bar
// follows the bytes it has read on a timer, and the window paints between.
void frmExcel::startDefinitionProgress() {
    definitionRead_ = std::make_shared<std::atomic<int64_t>>(0);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_->FullFileName(), ec);
    UpdateStatusMsg(kCreating);
    paint_.value = 1;
    paint_.max = ec || size == 0 ? 1 : static_cast<double>(size);
    UpdateBarSTatus();
    show(true);
    if (services_.clock) {
        definitionTimer_ = services_.clock->createTimer(kDefinitionProgressMs, false,
                                                        [this] { followDefinitionProgress(); });
        definitionTimer_->start();
    }
}

void frmExcel::followDefinitionProgress() {
    if (!definitionRead_)
        return;
    paint_.value = std::clamp(static_cast<double>(definitionRead_->load()), 1.0, paint_.max);
    UpdateBarSTatus();
}

void frmExcel::finishProcessing(ProcessOutcome& outcome) {
    busy_ = false;
    ready_ = true;
    if (definitionRead_) {
        followDefinitionProgress();
        definitionTimer_.reset();
        definitionRead_.reset();
        show(false);
    }
    if (outcome.keepFile)
        deleteFlag_ = false;
    shown_ = outcome.shownPath;
    if (ended_) {
        // Ended while the worker had the file: nothing is shown, and the
        // capture file goes now if it is still there.
        if (deleteFlag_)
            deleteCaptureFile();
        return;
    }
    // Ended windows aside, a workbook that could not be saved leaves the
    // capture file in place, and the user is told where it is.
    if (outcome.unsaved && deleteFlag_ && file_) {
        deleteFlag_ = false;
        outcome.error = outcome.error.withSentence(" The captured data is kept in " +
                                                   file_->FullFileName() + ".");
    }
    // The workbook is made (or could not be): the capture file has served.
    // It goes before any program is started on the workbook, which runs on
    // its own and may look at the temporary folder at once.
    if (deleteFlag_)
        deleteCaptureFile();
    for (const std::string& n : outcome.notices)
        notice(n);
    if (!outcome.error.empty())
        notice(outcome.error);
    const int32_t action = pending_;
    pending_ = 0;
    if (action == 1)
        resumeAfterError("frmExcel.ProcessControlFile", [&] { DisplayExcel(); });
    else if (action == 2)
        resumeAfterError("frmExcel.ProcessControlFile", [&] { SaveExcel(pendingSaveName_); });
    if (standAlone_ == 1)
        DisplayExcel();
    if (standAlone_ == 2)
        DestoryMe();
}

void frmExcel::deleteCaptureFile() {
    if (file_)
        file_->DeleteFile();
    deleteFlag_ = false;
}

// ------------------------------------------------------------ show and save

void frmExcel::DisplayExcel() {
    if (!ready_ || busy_) {
        pending_ = 1;
        return;
    }
    displayed_ = true;
    resumeAfterError("frmExcel.DisplayExcel", [&] { showWorkbook(); });
}

void frmExcel::showWorkbook() {
    if (shown_.empty() || !services_.opener)
        return; // nothing was made; the user has been told why
    // The opener may fail after it has started (no program for the type, a
    // program that cannot show it): the user is told then, with the path.
    // The window may be gone by that time; the notifier is not.
    std::string why = zel::openDocument(
        *services_.opener, shown_, [notifier = services_.notifier](const std::string& text) {
            if (notifier)
                notifier->show(zel::notify::Notice::lines({kNoProgram, "Error: " + text}));
        });
    if (!why.empty())
        notice(zel::notify::Notice::lines({kNoProgram, "Error: " + why}));
}

void frmExcel::SaveExcel(const std::string& sFileName) {
    if (!ready_ || busy_) {
        pending_ = 2;
        pendingSaveName_ = sFileName;
        return;
    }
    if (shown_.empty())
        return;
    busy_ = true;
    auto outcome = std::make_shared<ProcessOutcome>();
    const std::string from = shown_;
    auto work = [from, sFileName, outcome] {
        resumeAfterError("frmExcel.SaveExcel", [&] {
            zel::workbook::OpenResult opened = zel::workbook::Workbook::open(from);
            outcome->notices = opened.notices;
            if (!opened.workbook) {
                outcome->error =
                    "The workbook could not be saved as " + sFileName + ": " + opened.error;
                return;
            }
            zel::workbook::SaveResult saved = opened.workbook->saveAs(sFileName);
            outcome->notices.insert(outcome->notices.end(), saved.notices.begin(),
                                    saved.notices.end());
            if (!saved.ok)
                outcome->error =
                    "The workbook could not be saved as " + sFileName + ": " + saved.error;
        });
    };
    auto done = [self = shared_from_this(), outcome] {
        self->busy_ = false;
        if (self->ended_)
            return;
        for (const std::string& n : outcome->notices)
            self->notice(n);
        if (!outcome->error.empty())
            self->notice(outcome->error);
        const int32_t action = std::exchange(self->pending_, 0);
        if (action == 1)
            self->DisplayExcel();
        else if (action == 2)
            self->SaveExcel(self->pendingSaveName_);
    };
    if (services_.runner) {
        services_.runner->run(std::move(work), std::move(done));
    } else {
        work();
        done();
    }
}

// ---------------------------------------------------------------------- end

void frmExcel::DestoryMe() {
    ended_ = true;
    pending_ = 0;
    if (deleteFlag_)
        resumeAfterError("frmExcel.DestoryMe", [&] { deleteCaptureFile(); });
    if (timer1_)
        timer1_->stop(); // kept: this may run inside the timer's own call
    view_.reset();       // unloaded; work under way keeps the object itself
}

} // namespace zel::sheet
