// The print-job spooler: at most one open job, whose bytes are appended to a
// temporary spool file ("prn" prefix, created exclusively with mode 0600),
// with the optional form feeds before and after it that section Printer of
// term.ini asks for. Closing the job outputs the file in its output mode:
//   0  a raw job to the job's printer (the default printer when unnamed)
//   1  text pages rendered from the PCL subset on the default printer
//   2  a PDF made from the PCL, printed on the default printer
//   3  the same PDF opened in the user's viewer
// The spool file (and the PDF) stay in the temporary folder after output.
//
// Rendering and conversion happen here, on the caller's thread; every job
// then goes to the print service through the print queue, whose worker
// thread does the waiting. What cannot be printed is told to the user
// through the notice callback, naming the printer, the reason and the file
// that holds the job; a job's outcome may come after StopSpool returned.
#pragma once

#include "slave/SlaveServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::slave {

using Notice = std::function<void(const std::string&)>;

class clsPrinter {
public:
    clsPrinter(PrinterServices services, Notice notice);
    // An open job is not output: its file is closed and stays where it is.
    ~clsPrinter();
    clsPrinter(const clsPrinter&) = delete;
    clsPrinter& operator=(const clsPrinter&) = delete;

    const std::string& IniFile() const { return iniFile_; }
    void setIniFile(const std::string& path) { iniFile_ = path; }
    int32_t SpoolDataType() const { return spoolDataType_; }
    void setSpoolDataType(int32_t mode) { spoolDataType_ = mode; }
    // The stored name, or the default printer's name when none is stored.
    // Reading the default asks the print service on the calling thread:
    // output never reads it (the queue's worker finds the default).
    std::string PrinterName();
    void setPrinterName(const std::string& name) { printerName_ = name; }
    std::string GetDefaultPrinter();

    bool SpoolOpen() const { return slot_ != -1; }
    void StartSpool();
    void WriteSpool(uint8_t Ch);
    void StopSpool();
    void KillSpool();
    void SpoolFile(const std::string& FileName, const std::string& PrnName);

    // The open job's spool file; empty when no job is open.
    const std::string& spoolFileName() const { return spoolFileName_; }

private:
    void SpoolPdf(const std::string& FileName, const std::string& PrnName);
    bool TempFileName(const std::string& Prefix, std::string& Result);
    void renderPages(const std::string& FileName);
    bool createPdf(const std::string& pdf, const std::string& FileName);
    // Hands a file to the print queue; a failure is told with `kept`, the
    // sentence that says where the job can still be found.
    void submit(zel::platform::PrintQueue::Format format, const std::string& printer,
                const std::string& file, const std::string& kept);
    std::chrono::milliseconds printServerBound() const;
    std::string readPrinterKey(const std::string& key, const std::string& fallback) const;

    PrinterServices services_;
    Notice notice_;
    std::string spoolFileName_;
    int16_t slot_ = -1;
    std::string printerName_;
    int32_t spoolDataType_ = 0;
    std::string iniFile_;
    bool firstByte_ = false;
    bool ffBefore_ = false;
    uint8_t lastByte_ = 0; // carries over from job to job
    bool toldOpenFailure_ = false;
};

} // namespace zel::slave
