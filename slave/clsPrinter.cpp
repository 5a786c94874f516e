#include "slave/clsPrinter.h"

#include "platform/spooler/PrintSpooler.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "slave/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace zel::slave {

namespace {

constexpr uint8_t kFormFeed = 12;

std::string baseName(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A reason from elsewhere, ended with exactly one full stop.
std::string sentence(std::string reason) {
    return zel::platform::reasonClause(std::move(reason)) + ".";
}

std::string keptIn(const std::string& file) {
    return " The job is kept in " + file + ".";
}

std::string printerText(const std::string& printer) {
    return printer.empty() ? "the default printer" : "\"" + printer + "\"";
}

// Seconds the print server may keep a job waiting at each step (section
// Printer of term.ini); whole seconds from 1 to a day, else the default.
constexpr const char* kBoundKey = "PrintServerTimeout";

} // namespace

clsPrinter::clsPrinter(PrinterServices services, Notice notice)
    : services_(std::move(services)), notice_(std::move(notice)) {
    if (!services_.queue && services_.spooler)
        services_.queue = zel::platform::PrintQueue::immediate(services_.spooler);
}

clsPrinter::~clsPrinter() {
    if (SpoolOpen())
        FileIO::CloseFile(slot_);
}

std::string clsPrinter::PrinterName() {
    return printerName_.empty() ? GetDefaultPrinter() : printerName_;
}

std::string clsPrinter::GetDefaultPrinter() {
    return services_.spooler ? services_.spooler->defaultPrinterName() : std::string();
}

// A key of section Printer; a missing or unreadable term.ini gives the fallback.
std::string clsPrinter::readPrinterKey(const std::string& key, const std::string& fallback) const {
    return IniFile::ReadIniOr(iniFile_, "Printer", key, fallback,
                              zel::recordOnceAs("clsPrinter.readPrinterKey"));
}

std::chrono::milliseconds clsPrinter::printServerBound() const {
    return zel::platform::boundFromSeconds(readPrinterKey(kBoundKey, ""));
}

bool clsPrinter::TempFileName(const std::string& Prefix, std::string& Result) {
    std::string folder = services_.tempFolder;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = folder + "/" + Prefix + "XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Exclusive, mode 0600.
    int fd = services_.createTempFile ? services_.createTempFile(name.data(), 4)
                                      : ::mkstemps(name.data(), 4);
    if (fd < 0) {
        if (!toldOpenFailure_)
            notice_("Cannot create a spool file in " + folder + ": " + std::strerror(errno) +
                    ". Print data received now is lost.");
        toldOpenFailure_ = true;
        return false;
    }
    ::close(fd);
    Result = name.data();
    return true;
}

void clsPrinter::StartSpool() {
    std::string name;
    if (!TempFileName("prn", name))
        return;
    slot_ = FileIO::OpenFile(name, "RW");
    if (slot_ == -1) {
        if (!toldOpenFailure_)
            notice_("Cannot open the spool file " + name + ": " + FileIO::LastError());
        toldOpenFailure_ = true;
        return;
    }
    toldOpenFailure_ = false;
    spoolFileName_ = name;
    firstByte_ = true;
    ffBefore_ = readPrinterKey("FFBefore", "0") != "0";
}

void clsPrinter::WriteSpool(uint8_t Ch) {
    if (!SpoolOpen())
        StartSpool();
    if (firstByte_) {
        if (Ch == 0)
            return; // leading NUL bytes never reach the file
        if (Ch != kFormFeed && ffBefore_)
            WriteSpool(kFormFeed);
    }
    FileIO::PrintLine(slot_, Ch, "");
    firstByte_ = false;
    if (Ch != 0 && Ch != 10 && Ch != 13)
        lastByte_ = Ch;
}

void clsPrinter::StopSpool() {
    if (!SpoolOpen())
        return;
    if (readPrinterKey("FFAfter", "0") == "1" && lastByte_ != kFormFeed)
        WriteSpool(kFormFeed);
    std::string reason;
    bool whole = FileIO::CloseFile(slot_, &reason);
    // The job is detached before its output starts: bytes that arrive while
    // it is being output (a notice is showing, a print service is slow) open
    // a new job instead of finding this one half closed.
    std::string file = spoolFileName_;
    slot_ = -1;
    spoolFileName_.clear();
    if (!whole)
        notice_("Not all of the print job could be written to " + file + " (" + reason +
                "): the part that was written is printed, and nothing after it.");
    // The stored name: an empty one is resolved to the default printer by
    // the print queue's worker, not here.
    SpoolFile(file, printerName_);
}

void clsPrinter::KillSpool() {
    if (!SpoolOpen())
        return;
    FileIO::CloseFile(slot_);
    ::unlink(spoolFileName_.c_str());
    slot_ = -1;
    spoolFileName_.clear();
}

void clsPrinter::SpoolFile(const std::string& FileName, const std::string& PrnName) {
    if (spoolDataType_ == 2 || spoolDataType_ == 3) {
        SpoolPdf(FileName, PrnName);
        return;
    }
    if (spoolDataType_ == 1) {
        // Only the rendered pages go out; no empty raw job to PrnName.
        renderPages(FileName);
        return;
    }
    submit(zel::platform::PrintQueue::Format::Raw, PrnName, FileName, keptIn(FileName));
}

void clsPrinter::submit(zel::platform::PrintQueue::Format format, const std::string& printer,
                        const std::string& file, const std::string& kept) {
    if (!services_.queue) {
        notice_("No print service is available." + kept);
        return;
    }
    zel::platform::PrintQueue::Job job;
    job.printer = printer;
    job.path = file;
    job.jobName = baseName(file);
    job.format = format;
    job.bound = printServerBound();
    // The outcome comes later, on this thread; the callback holds copies
    // only, so it never reaches a spooler that is gone.
    services_.queue->submit(std::move(job), [notice = notice_, kept](const auto&, const auto& r) {
        if (!r.ok)
            notice("The print job could not be printed on " + printerText(r.printer) + ": " +
                   sentence(r.error) + kept);
    });
}

// The PDF's name follows from the spool file's: create it exclusively so
// that nothing planted under that name is written through.
bool clsPrinter::createPdf(const std::string& pdf, const std::string& FileName) {
    int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        notice_("Cannot create " + pdf + ": " + std::strerror(errno) + "." + keptIn(FileName));
        return false;
    }
    ::close(fd);
    return true;
}

// The pages are drawn into a PDF beside the spool file, which then goes to
// the default printer as a job of its own.
void clsPrinter::renderPages(const std::string& FileName) {
    auto renderer = services_.makeRenderer ? services_.makeRenderer() : nullptr;
    if (!renderer) {
        notice_("Printing rendered text pages is not available." + keptIn(FileName));
        return;
    }
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
        notice_("Cannot read the spool file " + FileName + ".");
        return;
    }
    const std::string pdf = FileName + ".pdf";
    if (!createPdf(pdf, FileName))
        return;
    try {
        renderer->StartRender(pdf);
        char block[16384];
        while (in.read(block, sizeof block), in.gcount() > 0)
            for (std::streamsize i = 0; i < in.gcount(); ++i)
                renderer->RenderByte(static_cast<uint8_t>(block[i]));
        renderer->EndRender();
    } catch (const std::exception& e) {
        notice_(std::string("Printing rendered text pages failed: ") + sentence(e.what()) +
                keptIn(FileName));
        return;
    }
    submit(zel::platform::PrintQueue::Format::Pdf, "", pdf, keptIn(FileName));
}

void clsPrinter::SpoolPdf(const std::string& FileName, const std::string& /*PrnName*/) {
    std::string pdf = FileName + ".pdf";
    auto converter = services_.makeConverter ? services_.makeConverter() : nullptr;
    if (!converter) {
        notice_("PCL to PDF conversion is not available." + keptIn(FileName));
        return;
    }
    if (!createPdf(pdf, FileName))
        return;
    int32_t status = 0;
    try {
        status = converter->ConvertPcl2PdfNt(FileName, pdf);
    } catch (const std::exception& e) {
        notice_(std::string("PCL to PDF conversion failed: ") + sentence(e.what()) +
                keptIn(FileName));
        return;
    }
    if (status != 0) {
        notice_("PCL to PDF conversion error: " + std::to_string(status));
        return;
    }
    if (spoolDataType_ == 3) {
        // A viewer that fails once started is told later, with the path.
        const std::string why =
            services_.opener ? zel::openDocument(*services_.opener, pdf, notice_) : "no viewer";
        if (!why.empty())
            notice_("Cannot open " + pdf + ": " + why + ".");
        return;
    }
    // The PDF goes to the default printer, whatever PrinterName says.
    submit(zel::platform::PrintQueue::Format::Pdf, "", pdf, " The PDF is kept in " + pdf + ".");
}

} // namespace zel::slave
