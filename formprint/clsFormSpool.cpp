#include "formprint/clsFormSpool.h"

#include "plugin-interfaces/ErrorBoundary.h"

#include <array>
#include <string>
#include <vector>

namespace zel::formprint {

namespace {

struct Pattern {
    const char* text;
    const char* desc;
    int32_t createFlag;
};

// Index 1 to 3. Flag 1: the plug-in's own tree (only while it holds the
// stream); 0: the common tree (only while no plug-in holds it), so that the
// start commands inside a job are data.
constexpr std::array<Pattern, 3> kPatterns = {{
    {"<31>FCON<31>", "Slave Print On", 0},
    {"<31>FCOFF<31>", "Slave Print Off", 1},
    {"<31>FCPRT<31>", "Slave Print On", 0},
}};

const Pattern* patternAt(int16_t index) {
    if (index < 1 || index > static_cast<int16_t>(kPatterns.size()))
        return nullptr;
    return &kPatterns[static_cast<size_t>(index - 1)];
}

constexpr int32_t kTakeStream = 2;
constexpr int32_t kGiveStreamBack = 3;
constexpr int16_t kPrint = 1;
constexpr int16_t kPreview = 3;

} // namespace

clsFormSpool::clsFormSpool() : clsFormSpool(productionServices()) {}

clsFormSpool::clsFormSpool(FormServices services) : services_(std::move(services)) {
    output_ = std::make_unique<FormOutput>(module_, services_,
                                           [this](const std::string& t) { notice(t); });
    module_.setOutput(output_.get());
}

clsFormSpool::~clsFormSpool() {
    // The document goes first: it discards the preview window.
    doc_.reset();
    module_.setOutput(nullptr);
    output_.reset();
}

// The user hears of a problem three ways: the session log (while logging
// is on), standard error and a message box that never waits for them.
void clsFormSpool::notice(const zel::notify::Notice& message) {
    if (parent_)
        parent_->WriteLog(message.text() + "\r\n");
    if (services_.notifier)
        services_.notifier->show(message);
    else
        zel::notify::writeToStandardError("zelcltrental", message);
}

std::string clsFormSpool::spoolFile() const {
    return spool_ && !spool_->FileName().empty() ? spool_->FullFileName() : std::string();
}

// ------------------------------------------------------------- IClientMain

zel::Status clsFormSpool::InitializeClass() noexcept {
    spool_.reset();
    return zel::kOk;
}

zel::Status clsFormSpool::DestroyClass() noexcept {
    // Forms handed to the print service and not sent, and forms still
    // waiting for their pictures or for the print service to name their
    // printer, or being drawn, stay as files, and the user is told of each
    // once; neither the print service, the pictures nor the drawing are
    // waited for, but for the answer to a form the print service has
    // whole, which gets a short bound (and without it the user hears that
    // it may still print). The waiting forms and the one being drawn are
    // given up before the print worker stops: an answer it has already
    // found for one is delivered as it stops, and would draw the form and
    // hand it to a new worker that the program's end then leaves behind.
    std::vector<std::string> forms;
    zel::resumeAfterError(
        "clsFormSpool.DestroyClass", [&] { forms = output_->abandonPrints(); }, parent_.get());
    if (services_.queue) {
        zel::resumeAfterError(
            "clsFormSpool.DestroyClass",
            [&] {
                const zel::platform::PrintQueue::Left left = services_.queue->stop();
                if (const auto& job = left.unanswered)
                    notice("The program ended before the print service answered for the form " +
                           job->path + ": the service has the whole form, so it may still print.");
                for (const auto& job : left.notHandedOver)
                    notice("The program ended before the form " + job.path +
                           " was handed to the print service.");
            },
            parent_.get());
    }
    if (services_.layoutQueue)
        zel::resumeAfterError(
            "clsFormSpool.DestroyClass", [&] { services_.layoutQueue->stop(); }, parent_.get());
    zel::resumeAfterError(
        "clsFormSpool.DestroyClass",
        [&] {
            for (const std::string& file : forms)
                notice("The program ended before the form could be printed." +
                       output_->keptIn(file));
        },
        parent_.get());
    parent_.reset();
    return zel::kOk;
}

zel::Status clsFormSpool::OnConnection() noexcept {
    return zel::kOk;
}

void clsFormSpool::deleteSpoolFile() {
    if (!spool_ || spool_->FileName().empty())
        return;
    spool_->CloseFile();
    // A form printed from it and still waiting for its printer keeps it.
    output_->deleteJobFile(spool_->FullFileName());
}

zel::Status clsFormSpool::OnClose() noexcept {
    return zel::guarded([&] { deleteSpoolFile(); });
}

zel::Status clsFormSpool::get_ClientReceive(zel::IClientReceive** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsFormSpool::get_ClientEscTree(zel::IClientEscTree** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsFormSpool::SetClientParent(zel::IClientParent** oParent) noexcept {
    if (!oParent || !*oParent)
        return zel::kPointer;
    parent_ = zel::ZelPtr<zel::IClientParent>(*oParent);
    // Pictures the host names by path are found through term.ini's
    // "Drives", as the other plug-ins find the host's files.
    std::string iniFile;
    if (zel::succeeded(parent_->get_IniFile(&iniFile)))
        module_.setHostPathMapper(zel::HostPathMapper::forUser(iniFile));
    return zel::kOk;
}

zel::Status clsFormSpool::PlugInDesc(std::string* result) noexcept {
    return zel::answer(result, "Form Printing");
}

zel::Status clsFormSpool::PlugInID(std::string* result) noexcept {
    return zel::answer(result, "ZOVEROVOVEV");
}

zel::Status clsFormSpool::OnLogOut() noexcept {
    return zel::guarded([&] {
        deleteSpoolFile();
        if (doc_)
            doc_->PVKillDoc();
    });
}

zel::Status clsFormSpool::PlugInVersion(std::string* result) noexcept {
    return zel::answer(result, ZEL_FORMPRINT_VERSION);
}

// ---------------------------------------------------------- IClientReceive

zel::Status clsFormSpool::ReceiveData(uint8_t Ch) noexcept {
    // A job whose file could not be made is not tried again for each of its
    // bytes: one message per job, and the rest of its bytes cost nothing.
    if (jobLost_)
        return zel::kOk;
    bool open = false;
    resumeAfterError("clsFormSpool.ReceiveData", [&] {
        if (!spool_)
            spool_ = std::make_unique<zel::files::cFileIO>();
        open = spool_->IsOpen() || spool_->OpenTempFile("RW", "", "");
    });
    if (!open) {
        jobLost_ = true;
        notice(kTempFileMessage);
        return zel::kOk;
    }
    if (spooled_ >= spoolLimit_) {
        // Told when the form ends, once, with what else cut it short.
        jobLost_ = true;
        cutShort_ = "The form is too large: it is longer than " +
                    std::to_string(spoolLimit_ >> 20) +
                    " MB, and the rest of the form was left out.";
        return zel::kOk;
    }
    ++spooled_;
    resumeAfterError("clsFormSpool.ReceiveData", [&] {
        spool_->WriteData(std::string(1, char(Ch)), -1, "");
        if (spool_->ErrorNo != 0) {
            // A full disk: the form would come out cut short without a word.
            jobLost_ = true;
            notice("The form could not be written to its spool file " + spool_->FullFileName() +
                   ": " + spool_->ErrorMsg + ". The rest of the form is left out.");
        }
    });
    return zel::kOk;
}

// ---------------------------------------------------------- IClientEscTree

zel::Status clsFormSpool::get_EscTreeCount(int16_t* result) noexcept {
    return zel::answer(result, static_cast<int16_t>(kPatterns.size()));
}

zel::Status clsFormSpool::get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->createFlag : 0;
    return zel::kOk;
}

zel::Status clsFormSpool::get_EscTreeString(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->text : "";
    return zel::kOk;
}

zel::Status clsFormSpool::get_EscTreeDesc(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->desc : "";
    return zel::kOk;
}

// A new spool file object replaces the current one; the previous file is
// closed and stays in the temporary folder. No file is made until the
// first byte arrives.
void clsFormSpool::startJob(int16_t printType) {
    spool_ = std::make_unique<zel::files::cFileIO>();
    jobLost_ = false;
    cutShort_.clear();
    spooled_ = 0;
    if (!doc_)
        doc_ = std::make_unique<PrintPreview>(module_);
    doc_->PrintType(printType);
}

void clsFormSpool::processSpoolFile() {
    if (!spool_ || spool_->FileName().empty())
        return; // no byte arrived since the start command
    static constexpr const char* kSource = "clsFormSpool.EscTreeProcess";
    const std::string path = spool_->FullFileName();
    resumeAfterError(kSource, [&] {
        spool_->CloseFile();
        if (spool_->ErrorNo != 0 && !jobLost_)
            notice("The form's spool file " + path +
                   " could not be written whole: " + spool_->ErrorMsg + ".");
    });
    if (!doc_)
        doc_ = std::make_unique<PrintPreview>(module_);
    resumeAfterError(kSource, [&] { doc_->PVInit(); });
    resumeAfterError(kSource, [&] { doc_->PVReadPrintFile(path); });
    // One notice for a form cut short: the document's bounds cut it before
    // the end of its spool file, so theirs says where; else the spool
    // file's.
    const std::string& cut = doc_->notice().empty() ? cutShort_ : doc_->notice();
    if (!cut.empty())
        notice(cut);
    output_->setJobFile(path);
    resumeAfterError(kSource, [&] { doc_->PVEndDoc(); });
}

zel::Status clsFormSpool::EscTreeProcess(int16_t Index, zel::EscArgs*, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    *result = 0;
    return zel::guarded([&] {
        switch (Index) {
        case 1:
            startJob(kPreview);
            *result = kTakeStream;
            break;
        case 2:
            *result = kGiveStreamBack; // the stream goes back whatever the form does
            processSpoolFile();
            break;
        case 3:
            startJob(kPrint);
            *result = kTakeStream;
            break;
        default:
            break;
        }
    });
}

} // namespace zel::formprint
