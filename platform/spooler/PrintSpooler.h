// The print spooler layer: hands finished print jobs to the system's print
// service. A raw job sends a file's bytes to a printer untouched; a PDF job
// lets the print service render the document. Production uses libcups; most
// tests use the file-backed spooler, which keeps every job in a folder.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zel::platform {

// The outcome of handing one job to the print service.
struct SpoolResult {
    bool ok = false;
    int jobId = 0;       // the print service's number for the job, when it gave one
    std::string printer; // the printer the job went to (the default's name, when found)
    std::string error;   // why the job was refused, for the user; empty on success
};

class PrintSpooler {
public:
    static constexpr std::chrono::milliseconds kDefaultBound{30000};

    virtual ~PrintSpooler() = default;

    // How long the print service may keep one job waiting: to connect, and
    // for each request (each block of a document counts as one). Past it
    // the job is given up with a reason. Spoolers that never wait ignore it.
    virtual void setBound(std::chrono::milliseconds) {}

    // Sends the bytes of the file at path as one raw job named jobName.
    // An empty printer means the default printer.
    virtual SpoolResult printRawFile(const std::string& printer, const std::string& path,
                                     const std::string& jobName) = 0;

    // Prints a PDF document; an empty printer means the default printer.
    virtual SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                                     const std::string& jobName) = 0;

    // The name of the user's default printer; empty when there is none.
    virtual std::string defaultPrinterName() = 0;
};

// The print service through libcups. The server comes from libcups' usual
// settings (the CUPS_SERVER environment variable, client.conf); a non-empty
// server given here replaces them for the thread that prints. libcups keeps
// those settings per thread, so one spooler is used from one thread.
//
// Every request is made on a connection of the spooler's own, so that each
// is bounded (setBound): libcups' convenience calls open connections of
// their own, which wait a minute or more for a silent server.
class CupsPrintSpooler : public PrintSpooler {
public:
    explicit CupsPrintSpooler(std::string server = {});
    void setBound(std::chrono::milliseconds bound) override { bound_ = bound.count(); }
    SpoolResult printRawFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    std::string defaultPrinterName() override;

private:
    SpoolResult printFile(const std::string& printer, const std::string& path,
                          const std::string& jobName, const char* format);

    std::chrono::milliseconds bound() const { return std::chrono::milliseconds(bound_); }

    std::string server_;
    // Set by the thread that prints, read by whichever asks for the default.
    std::atomic<std::chrono::milliseconds::rep> bound_{kDefaultBound.count()};
};

// A spooler that writes each job as a file into a folder and remembers it.
// Printers it knows are given at creation; a job to any other printer is
// refused as the print service would refuse it.
class FilePrintSpooler : public PrintSpooler {
public:
    struct Job {
        std::string printer;
        std::string jobName;
        std::string format; // "raw" or "pdf"
        std::string path;   // where the job's bytes were written
        std::string bytes;  // the job's bytes
    };

    FilePrintSpooler(std::string folder, std::vector<std::string> printers,
                     std::string defaultPrinter);
    SpoolResult printRawFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    std::string defaultPrinterName() override { return defaultPrinter_; }

    const std::vector<Job>& jobs() const { return jobs_; }
    // Makes every further job fail with this error (empty: succeed again).
    void failWith(std::string error) { failure_ = std::move(error); }

private:
    SpoolResult store(const std::string& printer, const std::string& path,
                      const std::string& jobName, const std::string& format);

    std::string folder_;
    std::vector<std::string> printers_;
    std::string defaultPrinter_;
    std::vector<Job> jobs_;
    std::string failure_;
};

} // namespace zel::platform
