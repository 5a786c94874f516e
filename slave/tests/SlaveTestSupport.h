// Fakes for the slave-print tests: a host parent that records its log, a
// notifier that records notices, the manual clock, renderer and
// converter stand-ins, and a fixture with its own temporary folder and
// term.ini.
#pragma once

#include "platform/spooler/PrintSpooler.h"
#include "plugin-interfaces/zelcltsupt.h"
#include "slave/SlaveServices.h"
#include "slave/clsSpooler.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingNotifier.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace slavetest {

using FakeParent = zeltest::RecordingParent;

using zeltest::RecordingNotifier;

// The plug-in's monotonic time on the test's manual clock, far from the
// clock's zero as a running machine's is.
inline zel::slave::SteadyTime slaveTime(const zeltest::ManualClock& clock) {
    return zel::slave::SteadyTime{} + std::chrono::hours(1000) +
           std::chrono::milliseconds(clock.nowMs());
}

// Records what it is given and writes "%PDF-rendered" and the job's bytes
// as the PDF.
class RecordingRenderer : public zel::slave::ITextPageRenderer {
public:
    explicit RecordingRenderer(std::string* sink) : sink_(sink) {}
    void StartRender(const std::string& pdf) override {
        *sink_ += "<start>";
        pdf_ = pdf;
    }
    void RenderByte(uint8_t Ch) override {
        sink_->push_back(static_cast<char>(Ch));
        job_.push_back(static_cast<char>(Ch));
    }
    void EndRender() override;

private:
    std::string* sink_;
    std::string pdf_;
    std::string job_;
};

// Writes the spool file's bytes as the "PDF" and answers with status.
class FakeConverter : public zel::slave::IPclToPdf {
public:
    explicit FakeConverter(int32_t status) : status_(status) {}
    int32_t ConvertPcl2PdfNt(const std::string& in, const std::string& out) override;

private:
    int32_t status_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A temporary folder holding term.ini, the spool files and the printed jobs.
// The desktop opener: notes each file it is asked to open and keeps what
// to call when the viewer fails later.
class RecordingOpener : public zel::IDesktopOpener {
public:
    RecordingOpener(std::vector<std::string>& opened, std::vector<zel::ProgramFailed>& failures)
        : opened_(opened), failures_(failures) {}
    std::string startDetached(const std::string&, const std::vector<std::string>& args) override {
        opened_.push_back(args.empty() ? std::string() : args[0]);
        return {};
    }
    std::string startFollowed(const std::string& program, const std::vector<std::string>& args,
                              zel::ProgramFailed failed) override {
        failures_.push_back(std::move(failed));
        return startDetached(program, args);
    }

private:
    std::vector<std::string>& opened_;
    std::vector<zel::ProgramFailed>& failures_;
};

class SlaveFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Writes section Printer of term.ini; a key mapped to nullptr is left out.
    void setPrinterKeys(const std::map<std::string, const char*>& keys);
    // Services on the file spooler (printers "lab" and "office", default
    // "office"), the manual clock and the recording notifier; mode 1 to 3
    // stand-ins record into rendered / converted.
    zel::slave::SlaveServices services();
    // A plug-in with those services and the fake parent set.
    zel::ZelPtr<zel::slave::clsSpooler> makePlugin();
    zel::ZelPtr<zel::slave::clsSpooler> makePlugin(zel::slave::SlaveServices s);

    // Host-side helpers on a plug-in.
    int32_t process(zel::slave::clsSpooler& p, int16_t index);
    void send(zel::slave::clsSpooler& p, const std::string& bytes);
    // Advances the clock by whole seconds, one CheckTimer per second.
    void tick(zel::slave::clsSpooler& p, int seconds);
    std::vector<std::string> spoolFilesLeft() const;

    zeltest::TempFolder temp{"zelslavetest", "/tmp"};
    std::string folder, ini, spoolDir, jobsDir;
    zeltest::ManualClock clock;
    std::shared_ptr<zel::platform::FilePrintSpooler> spooler;
    std::shared_ptr<RecordingNotifier> notifier;
    zel::ZelPtr<FakeParent> parent;
    std::string rendered;
    int32_t converterStatus = 0;
    // The files handed to the desktop opener, and what each start calls
    // when its viewer fails later.
    std::vector<std::string> opened;
    std::vector<zel::ProgramFailed> openerFailures;
};

} // namespace slavetest
