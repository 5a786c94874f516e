/*
 * Implements the shared fakes and the SlaveFixture steps that the slave tests build on. SetUp
 * makes a fresh temporary folder with spool and jobs subfolders and a term.ini whose Printer
 * section is empty, then the file spooler, recording notifier and fake parent. services() wires
 * these, together with the fixture's own fields (rendered, converterStatus, opened,
 * openerFailures, clock), into a SlaveServices, so a test can read them back after the plug-in has
 * run. makePlugin needs SetUp to have run, because it hands the parent to the plug-in before
 * initialising it. send, process and tick then drive the plug-in the way the host does.
 */
#include "slave/tests/SlaveTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace slavetest {

// The PDF is written only when the status is zero, so a nonzero status leaves no output file; for
// example, input "P" gives "%PDF-fake\nP".
int32_t FakeConverter::ConvertPcl2PdfNt(const std::string& in, const std::string& out) {
    if (status_ == 0) {
        std::ofstream pdf(out, std::ios::binary | std::ios::trunc);
        pdf << "%PDF-fake\n" << readFile(in);
    }
    return status_;
}

void RecordingRenderer::EndRender() {
    *sink_ += "<end>";
    // Writes to the path kept by StartRender, so EndRender needs StartRender to have run first;
    // the temporary stream is flushed and closed at the end of the statement.
    std::ofstream(pdf_, std::ios::binary | std::ios::trunc) << "%PDF-rendered\n" << job_;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary; a missing or unreadable file gives an empty string rather
    // than an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    return fs::exists(path);
}

void SlaveFixture::SetUp() {
    // A failed ASSERT returns from SetUp at once, so none of the paths below are set.
    ASSERT_TRUE(temp.made());
    folder = temp.path();
    ini = folder + "/term.ini";
    spoolDir = folder + "/spool";
    jobsDir = folder + "/jobs";
    fs::create_directory(spoolDir);
    fs::create_directory(jobsDir);
    // Starts each test from an ini that has only the Misc keys and an empty Printer section.
    setPrinterKeys({});
    spooler = std::make_shared<zel::platform::FilePrintSpooler>(
        jobsDir, std::vector<std::string>{"lab", "office"}, "office");
    notifier = std::make_shared<RecordingNotifier>();
    parent = zel::makeObject<FakeParent>(ini);
}

void SlaveFixture::setPrinterKeys(const std::map<std::string, const char*>& keys) {
    // The file is rewritten from scratch on each call, so keys from an earlier call are gone.
    std::ofstream out(ini, std::ios::trunc);
    out << "[Misc]\r\nSendBuffer=250\r\n[Printer]\r\n";
    for (const auto& [key, value] : keys)
        if (value)
            out << key << "=" << value << "\r\n";
}

zel::slave::SlaveServices SlaveFixture::services() {
    zel::slave::SlaveServices s;
    s.printer.spooler = spooler;
    // Both lambdas capture this: the renderer appends into rendered, and the converter reads
    // converterStatus at the moment it is made, so a test may change that status before the
    // printer builds its converter.
    s.printer.makeRenderer = [this] { return std::make_unique<RecordingRenderer>(&rendered); };
    s.printer.makeConverter = [this] { return std::make_unique<FakeConverter>(converterStatus); };
    s.printer.opener = std::make_shared<RecordingOpener>(opened, openerFailures);
    s.printer.tempFolder = spoolDir;
    s.notifier = notifier;
    // The manual clock is read on each call, so advancing it changes the time the plug-in sees.
    s.clock = [this] { return slaveTime(clock); };
    return s;
}

zel::ZelPtr<zel::slave::clsSpooler> SlaveFixture::makePlugin() {
    return makePlugin(services());
}

zel::ZelPtr<zel::slave::clsSpooler> SlaveFixture::makePlugin(zel::slave::SlaveServices s) {
    auto p = zel::makeObject<zel::slave::clsSpooler>(std::move(s));
    // SetClientParent takes the address of a raw pointer; the fixture's parent keeps the object
    // alive.
    zel::IClientParent* raw = parent.get();
    EXPECT_EQ(p->SetClientParent(&raw), zel::kOk);
    EXPECT_EQ(p->InitializeClass(), zel::kOk);
    return p;
}

int32_t SlaveFixture::process(zel::slave::clsSpooler& p, int16_t index) {
    zel::EscArgs args{""};
    // A sentinel, so a call that never writes a result shows up as -99 in the test's checks.
    int32_t result = -99;
    EXPECT_EQ(p.EscTreeProcess(index, &args, &result), zel::kOk);
    return result;
}

void SlaveFixture::send(zel::slave::clsSpooler& p, const std::string& bytes) {
    p.ReceiveStart();
    // Each char goes through uint8_t, so bytes above 0x7F reach the plug-in unchanged.
    for (char c : bytes)
        p.ReceiveData(static_cast<uint8_t>(c));
    p.ReceiveEnd();
}

void SlaveFixture::tick(zel::slave::clsSpooler& p, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        // One CheckTimer per simulated second; for example, tick(p, 3) advances the clock three
        // times by 1000 ms and checks the timer after each step.
        clock.advance(std::chrono::seconds(1));
        p.CheckTimer();
    }
}

std::vector<std::string> SlaveFixture::spoolFilesLeft() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(spoolDir))
        names.push_back(e.path().string());
    // Sorted because directory_iterator gives no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace slavetest
