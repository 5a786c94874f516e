// A print spooler for tests: every job becomes a numbered file in a folder.
#include "platform/spooler/PrintSpooler.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zel::platform {

FilePrintSpooler::FilePrintSpooler(std::string folder, std::vector<std::string> printers,
                                   std::string defaultPrinter)
    : folder_(std::move(folder)), printers_(std::move(printers)),
      defaultPrinter_(std::move(defaultPrinter)) {}

SpoolResult FilePrintSpooler::printRawFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    // The format string becomes both the job's recorded format and its file extension.
    return store(printer, path, jobName, "raw");
}

SpoolResult FilePrintSpooler::printPdfFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return store(printer, path, jobName, "pdf");
}

PrinterList FilePrintSpooler::listPrinters() {
    PrinterList list;
    // An empty failure_ means the spooler works; any text in it fails this call and the others
    // with that text.
    list.ok = failure_.empty();
    list.error = failure_;
    if (list.ok) {
        list.printers = printers_;
        list.defaultPrinter = defaultPrinter_;
    }
    return list;
}

PrinterSetup FilePrintSpooler::printerSetup(const std::string& printer, double, double) {
    PrinterSetup setup;
    // An empty name falls back to defaultPrinter_, which may itself be empty.
    setup.printer = printer.empty() ? defaultPrinter_ : printer;
    // Checked in this order: a set failure wins over a missing default or an unknown name.
    if (!failure_.empty())
        setup.error = failure_;
    else if (setup.printer.empty())
        setup.error = "there is no default printer";
    else if (std::find(printers_.begin(), printers_.end(), setup.printer) == printers_.end())
        setup.error = "there is no printer named " + setup.printer;
    setup.ok = setup.error.empty();
    if (setup.ok) {
        // margins_ is read as left, top, right, bottom; the paper size arguments are ignored.
        setup.leftMm = margins_[0];
        setup.topMm = margins_[1];
        setup.rightMm = margins_[2];
        setup.bottomMm = margins_[3];
    }
    return setup;
}

SpoolResult FilePrintSpooler::store(const std::string& printer, const std::string& path,
                                    const std::string& jobName, const std::string& format) {
    SpoolResult r;
    std::string name = printer.empty() ? defaultPrinter_ : printer;
    r.printer = name;
    // Unlike printerSetup, the name is checked before failure_, so an unknown printer reports its
    // own error even while a failure is set.
    if (name.empty()) {
        r.error = "there is no default printer";
        return r;
    }
    if (std::find(printers_.begin(), printers_.end(), name) == printers_.end()) {
        r.error = "The printer or class does not exist.";
        return r;
    }
    if (!failure_.empty()) {
        r.error = failure_;
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.error = "cannot read " + path;
        return r;
    }
    Job job{name, jobName, format, {}, {}};
    job.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Numbered by jobs_.size() + 1, matching the jobId returned below: with folder "out", two
    // stored jobs and printer "P1", a pdf goes to out/job3-P1.pdf. A failed attempt stores
    // nothing, so the next job reuses its number.
    job.path = folder_ + "/job" + std::to_string(jobs_.size() + 1) + "-" + name + "." + format;
    std::ofstream out(job.path, std::ios::binary | std::ios::trunc);
    out.write(job.bytes.data(), static_cast<std::streamsize>(job.bytes.size()));
    // A failed open also leaves out in a failed state, so this one check covers opening and
    // writing; on failure the bytes read are discarded and no job is recorded.
    if (!out) {
        r.error = "cannot write " + job.path;
        return r;
    }
    jobs_.push_back(std::move(job));
    r.ok = true;
    r.jobId = static_cast<int>(jobs_.size());
    return r;
}

} // namespace zel::platform
