#include "slave/clsSpooler.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"

#include <array>

namespace zel::slave {

namespace {

struct Pattern {
    const char* text;
    const char* desc;
    int32_t createFlag;
};

// Index 1 to 5. Flag 1: the plug-in's own tree (only while it holds the
// stream); 0: the common tree (only while no plug-in holds it).
constexpr std::array<Pattern, 5> kPatterns = {{
    {"<ESC>[5i", "Slave Print On", 0},
    {"<ESC>[4i", "Slave Print Off", 1},
    {"<ESC>[5i", "Slave Print On - Ignore command", 1},
    {"<ESC>[4i", "Slave Print Off - Ignore command", 0},
    {"<27><8>K1<term>", "KickSpooler", 0},
}};

const Pattern* patternAt(int16_t index) {
    if (index < 1 || index > static_cast<int16_t>(kPatterns.size()))
        return nullptr;
    return &kPatterns[static_cast<size_t>(index - 1)];
}

constexpr int32_t kTakeStream = 2;
constexpr int32_t kGiveStreamBack = 3;

} // namespace

clsSpooler::clsSpooler() : clsSpooler(productionServices()) {}

clsSpooler::clsSpooler(SlaveServices services) : services_(std::move(services)) {
    if (!services_.clock)
        services_.clock = monotonicNow;
    // Without a queue of their own, jobs print at once (tests and tools).
    if (!services_.printer.queue && services_.printer.spooler)
        services_.printer.queue = zel::platform::PrintQueue::immediate(services_.printer.spooler);
    printer();
}

clsSpooler::~clsSpooler() = default;

// A spooler for the first member that needs one, and again after DestroyClass.
clsPrinter& clsSpooler::makePrinter() {
    printer_ = std::make_unique<clsPrinter>(services_.printer,
                                            [this](const std::string& t) { notice(t); });
    printer_->setIniFile(iniFile_);
    return *printer_;
}

std::string clsSpooler::openSpoolFile() const {
    return printer_ ? printer_->spoolFileName() : std::string();
}

// The user hears of a failed job three ways: the session log (while logging
// is on), standard error and a message box that never waits for them.
void clsSpooler::notice(const zel::notify::Notice& message) {
    if (parent_)
        parent_->WriteLog(message.text() + "\r\n");
    if (closing_) {
        zel::notify::writeToStandardError("zelcltslave", message);
        return;
    }
    if (services_.notifier)
        services_.notifier->show(message);
}

// The job under way is given up, not waited for (the print service may
// not answer), unless the service has it whole: then its answer gets a
// short bound. A job the service has whole and did not answer for may
// still print, and is told so; it and the jobs never handed over stay as
// files, and the log says where.
void clsSpooler::stopPrinting() {
    if (!services_.printer.queue)
        return;
    closing_ = true;
    const zel::platform::PrintQueue::Left left = services_.printer.queue->stop();
    if (const auto& job = left.unanswered)
        notice("The program ended before the print service answered for the print job " +
               job->jobName + ": the service has the whole job, so it may still print. The job " +
               "is kept in " + job->path + ".");
    for (const auto& job : left.notHandedOver)
        notice("The program ended before the print job " + job.jobName +
               " was handed to the print service. The job is kept in " + job.path + ".");
    closing_ = false;
}

// ------------------------------------------------------------- IClientMain

zel::Status clsSpooler::InitializeClass() noexcept {
    return zel::kOk;
}

zel::Status clsSpooler::DestroyClass() noexcept {
    // An open job is not output; its spool file stays in the temporary folder.
    printer_.reset();
    if (!zel::resumeAfterError(
            "clsSpooler.DestroyClass", [&] { stopPrinting(); }, parent_.get()))
        closing_ = false;
    parent_.reset();
    return zel::kOk;
}

zel::Status clsSpooler::OnConnection() noexcept {
    return zel::kOk;
}

zel::Status clsSpooler::OnClose() noexcept {
    CloseSpoolJob();
    return zel::kOk;
}

zel::Status clsSpooler::get_ClientReceive(zel::IClientReceive** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsSpooler::get_ClientEscTree(zel::IClientEscTree** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsSpooler::SetClientParent(zel::IClientParent** oParent) noexcept {
    if (!oParent || !*oParent)
        return zel::kPointer;
    std::string path;
    zel::Status s = (*oParent)->get_IniFile(&path);
    if (zel::failed(s))
        return s;
    iniFile_ = path;
    parent_ = zel::ZelPtr<zel::IClientParent>(*oParent);
    return zel::guarded([&] { printer().setIniFile(iniFile_); });
}

zel::Status clsSpooler::CheckTimer() noexcept {
    return zel::guarded([&] {
        if (deadline_ && printer().SpoolOpen() && services_.clock() > *deadline_)
            CloseSpoolJob();
    });
}

zel::Status clsSpooler::PlugInDesc(std::string* result) noexcept {
    return zel::answer(result, "Local Workstation Printing");
}

zel::Status clsSpooler::PlugInID(std::string* result) noexcept {
    return zel::answer(result, "SLAVE");
}

zel::Status clsSpooler::OnLogOut() noexcept {
    CloseSpoolJob();
    return zel::kOk;
}

zel::Status clsSpooler::PlugInVersion(std::string* result) noexcept {
    return zel::answer(result, ZEL_SLAVE_VERSION);
}

// ---------------------------------------------------------- IClientReceive

// A job's first byte fixes its printer and output mode.
void clsSpooler::startJob() {
    deadline_.reset();
    auto read = [this](const char* key, const char* fallback) {
        return IniFile::ReadIniOr(iniFile_, "Printer", key, fallback,
                                  zel::recordOnceAs("clsSpooler.startJob", parent_.get()));
    };
    printerName_ = read("PrinterName", "");
    spoolType_ = read("SpoolType", "0");
    int32_t mode = 0;
    if (spoolType_ == "1" || spoolType_ == "2" || spoolType_ == "3")
        mode = spoolType_[0] - '0';
    printer().setSpoolDataType(mode);
    printer().setPrinterName(printerName_);
    printer().StartSpool();
}

zel::Status clsSpooler::ReceiveData(uint8_t Ch) noexcept {
    // A job without a spool file is not tried again for each of its bytes:
    // each try reads term.ini and creates a file, and a broken spool folder
    // would cost that for every byte of a large job.
    if (jobLost_)
        return zel::kOk;
    // Each step runs even when the one before it failed.
    bool open = false;
    zel::resumeAfterError(
        "clsSpooler.ReceiveData",
        [&] {
            open = printer().SpoolOpen();
            if (!open) {
                startJob();
                open = printer().SpoolOpen();
            }
        },
        parent_.get());
    if (!open) {
        jobLost_ = true; // the byte is lost, as it would be in a file that is not there
        return zel::kOk;
    }
    zel::resumeAfterError(
        "clsSpooler.ReceiveData", [&] { deadline_ = services_.clock() + kJobIdle; }, parent_.get());
    zel::resumeAfterError(
        "clsSpooler.ReceiveData", [&] { printer().WriteSpool(Ch); }, parent_.get());
    return zel::kOk;
}

// Outputs the open job. The deadline is cleared first, so a CheckTimer that
// arrives while the output is under way does not start it a second time.
void clsSpooler::CloseSpoolJob() {
    bool open = false;
    zel::resumeAfterError(
        "clsSpooler.CloseSpoolJob", [&] { open = printer().SpoolOpen(); }, parent_.get());
    if (!open)
        return;
    deadline_.reset();
    zel::resumeAfterError(
        "clsSpooler.CloseSpoolJob", [&] { printer().StopSpool(); }, parent_.get());
}

// ---------------------------------------------------------- IClientEscTree

zel::Status clsSpooler::get_EscTreeCount(int16_t* result) noexcept {
    return zel::answer(result, static_cast<int16_t>(kPatterns.size()));
}

zel::Status clsSpooler::get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->createFlag : 0;
    return zel::kOk;
}

zel::Status clsSpooler::get_EscTreeString(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->text : "";
    return zel::kOk;
}

zel::Status clsSpooler::get_EscTreeDesc(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->desc : "";
    return zel::kOk;
}

zel::Status clsSpooler::EscTreeProcess(int16_t Index, zel::EscArgs* /*aEscArg*/,
                                       int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    switch (Index) {
    case 1:
        jobLost_ = false; // a new job boundary: its first byte tries a spool file again
        *result = kTakeStream;
        break;
    case 2:
        *result = kGiveStreamBack; // the job stays open
        break;
    case 5:
        CloseSpoolJob();
        *result = 0;
        break;
    default:
        *result = 0;
        break;
    }
    return zel::kOk;
}

} // namespace zel::slave
