// The print spooler layer: hands finished print jobs to the system's print
// service. A raw job sends a file's bytes to a printer untouched; a PDF job
// lets the print service render the document. Production uses libcups; most
// tests use the file-backed spooler, which keeps every job in a folder.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::platform {

// The reasons in the answers below are clauses for the user, without a
// closing full stop: the notice that tells one ends the sentence.

// The outcome of handing one job to the print service.
struct SpoolResult {
    bool ok = false;
    int jobId = 0;       // the print service's number for the job, when it gave one
    std::string printer; // the printer the job went to (the default's name, when found)
    std::string error;   // why the job was refused, for the user; empty on success
};

// The print service's printers, as a printer dialog needs them.
struct PrinterList {
    bool ok = false;                   // the print service answered
    std::vector<std::string> printers; // its queues, in its order
    std::string defaultPrinter;        // empty when there is none
    std::string error;                 // why there is no answer, for the user
};

// A printer a document is drawn for: its name, and the margins it cannot
// print on for the paper asked for, in millimetres of that paper (zero
// where the print service names none for it).
struct PrinterSetup {
    bool ok = false;
    std::string printer; // the default printer's name when none was asked for
    double leftMm = 0;
    double topMm = 0;
    double rightMm = 0;
    double bottomMm = 0;
    std::string error; // why it cannot be printed on, for the user
};

// A printer may be named as an instance of a queue ("queue/instance"): its
// queue, where jobs go.
std::string queueOf(const std::string& printer);

// A reason the print service wrote as a clause: the full stops and blanks
// it ends with taken off ("... is not accepting jobs." reads "... is not
// accepting jobs"), so that the notice's own full stop is never doubled.
std::string reasonClause(std::string reason);

// Whether a name is one the print service could itself give a printer: 1 to
// 127 bytes of UTF-8 with no blank, control character, "/" or "#". A name
// chosen in a printer dialog is written into term.ini as it is.
bool isPrinterName(const std::string& name);

// Leaves out of a list the printers whose names isPrinterName refuses, and a
// default printer named otherwise ("queue/instance" names two parts).
void keepPrinterNames(PrinterList& list);

// "the print service at HOST did not answer within N s" (HOST left out when
// the service has no name).
std::string notAnsweredText(const std::string& service, std::chrono::milliseconds bound);

// The bound a user wrote as whole seconds (PrintServerTimeout): 1 second to
// a day; anything else, an empty text included, gives the default bound.
std::chrono::milliseconds boundFromSeconds(const std::string& text);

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

    // Called on the thread that prints once a job's document has gone to
    // the print service whole: what is left is the service's answer.
    using SentWhole = std::function<void()>;
    // As printRawFile and printPdfFile, calling sent (when given) once the
    // document has gone whole and before the answer is awaited. This base
    // never calls it: its jobs are handed over only when they return.
    virtual SpoolResult sendRawFile(const std::string& printer, const std::string& path,
                                    const std::string& jobName, const SentWhole&) {
        return printRawFile(printer, path, jobName);
    }
    virtual SpoolResult sendPdfFile(const std::string& printer, const std::string& path,
                                    const std::string& jobName, const SentWhole&) {
        return printPdfFile(printer, path, jobName);
    }

    // The name of the user's default printer; empty when there is none.
    virtual std::string defaultPrinterName() = 0;

    // The printers and the default one. This base answers with the default
    // printer alone.
    virtual PrinterList listPrinters();

    // The printer named (empty: the default printer), that it exists, and
    // its margins for a paper of the given size in millimetres (portrait,
    // as the paper is defined). This base names the printer with zero
    // margins.
    virtual PrinterSetup printerSetup(const std::string& printer, double paperWidthMm,
                                      double paperHeightMm);

    // Where the print service is, for the user ("127.0.0.1:631"); empty
    // when it has no such name. Safe from any thread; asks nothing.
    virtual std::string serviceName() const { return {}; }

    // Gives up the request under way, from any thread: its connection is
    // closed and the call that made it returns soon with an error. Later
    // requests are made as usual.
    virtual void abandon() {}
};

// The print service through libcups. The server comes from libcups' usual
// settings (the CUPS_SERVER environment variable, client.conf); a non-empty
// server given here replaces them for the thread that prints. libcups keeps
// those settings per thread, so one spooler is used from one thread.
//
// Every request is made on a connection of the spooler's own, so that each
// is bounded (setBound): libcups' convenience calls open connections of
// their own, which wait a minute or more for a silent server.
//
// A question (listPrinters, printerSetup) has one bound for the whole of it.
// abandon() closes the connections of the requests under way.
class CupsPrintSpooler : public PrintSpooler {
public:
    explicit CupsPrintSpooler(std::string server = {});
    ~CupsPrintSpooler() override;
    void setBound(std::chrono::milliseconds bound) override { bound_ = bound.count(); }
    SpoolResult printRawFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                             const std::string& jobName) override;
    SpoolResult sendRawFile(const std::string& printer, const std::string& path,
                            const std::string& jobName, const SentWhole& sent) override;
    SpoolResult sendPdfFile(const std::string& printer, const std::string& path,
                            const std::string& jobName, const SentWhole& sent) override;
    std::string defaultPrinterName() override;
    PrinterList listPrinters() override;
    PrinterSetup printerSetup(const std::string& printer, double paperWidthMm,
                              double paperHeightMm) override;
    std::string serviceName() const override;
    void abandon() override;

    // The connections of the requests under way (shared with them).
    struct Live;

private:
    SpoolResult printFile(const std::string& printer, const std::string& path,
                          const std::string& jobName, const char* format, const SentWhole& sent);

    std::chrono::milliseconds bound() const { return std::chrono::milliseconds(bound_); }

    std::string server_;
    // Set by the thread that prints, read by whichever asks for the default.
    std::atomic<std::chrono::milliseconds::rep> bound_{kDefaultBound.count()};
    std::shared_ptr<Live> live_;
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
    PrinterList listPrinters() override;
    // A printer it knows, with the margins set below; any other is refused.
    PrinterSetup printerSetup(const std::string& printer, double paperWidthMm,
                              double paperHeightMm) override;
    void setMarginsMm(double left, double top, double right, double bottom) {
        margins_ = {left, top, right, bottom};
    }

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
    std::array<double, 4> margins_{};
};

} // namespace zel::platform
