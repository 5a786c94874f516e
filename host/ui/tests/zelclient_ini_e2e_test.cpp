// One parsed term.ini for the whole process: the real zelclient with its
// five plug-in libraries and two probe libraries (host/ui/tests/ini), each
// with its own copy of IniFile, reads the file's contents once per change on
// disk, however many of them read keys from it. The reads of the contents
// are counted from outside, by the kernel's notices on the file; the probes
// journal what they read and how many times the index they read through was
// built.
#include "platform/pluginloader/PluginLoader.h"
#include "testsupport/ClientProcess.h"
#include "testsupport/RecordingParent.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using zel::simhost::SimHostProcess;
using zeltest::contains;

// Counts the times a file of a folder has its contents read, whatever name
// it is reached by and whatever replaces it. One read of a small file is one
// notice; the notices of an open and a close come between two reads, so the
// kernel never folds two reads into one.
class ContentReads {
public:
    ContentReads(const std::string& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watching_ =
            fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) >= 0;
    }
    ~ContentReads() {
        if (fd_ >= 0)
            close(fd_);
    }
    ContentReads(const ContentReads&) = delete;
    ContentReads& operator=(const ContentReads&) = delete;

    bool watching() const { return watching_; }
    bool overflowed() const { return overflowed_; }

    size_t count() {
        alignas(inotify_event) char buf[65536];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                return reads_;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                overflowed_ = overflowed_ || (e->mask & IN_Q_OVERFLOW);
                if ((e->mask & IN_ACCESS) && e->len > 0 && name_ == e->name)
                    ++reads_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
    bool watching_ = false;
    bool overflowed_ = false;
    size_t reads_ = 0;
};

// The five plug-ins of the example, the two probes, and a profile pointed
// at the port. FontStyle is there already, so the terminal writes nothing.
std::string termIni(int port, const std::string& probeValue) {
    return "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler:1\n"
           "3=zelcltmsg.clsMsg:2\n4=zelclexcel.cExcel:1\n5=zelcltrental.clsFormSpool:1\n"
           "6=zeltestinia.clsIniProbe\n7=zeltestinib.clsIniProbe\n"
           "[Default]\nConnectType=1\nIP=127.0.0.1\nPort=" +
           std::to_string(port) +
           "\n[Misc]\nFontStyle=1\n[Printer]\nSpoolType=0\n[Probe]\nValue=" + probeValue + "\n";
}

class OneIndex : public zeltest::ClientProcess {};

TEST_F(OneIndex, TheProgramReadsTermIniOncePerChangeWhateverNumberOfLibrariesRead) {
    SimHostProcess host("send \\e\\x08L1\\r\nexpect \\x1fINIT\\x1f\n", 1);
    ASSERT_TRUE(host.started());
    rec.writeIni(termIni(host.port(), "one"));
    ContentReads reads(rec.dir(), "term.ini");
    ASSERT_TRUE(reads.watching());
    launch({});
    // The host and the terminal read the file at start, the probes at the
    // connection and each second after.
    ASSERT_TRUE(waitForLine("inia Value=one builds=1", 20000) &&
                waitForLine("inib Value=one builds=1", 20000) &&
                waitFor([&] { return contains(host.recorded(), "\x1fINIT\x1f"); }, 20000))
        << "journal:\n"
        << testing::PrintToString(rec.lines()) << "\n"
        << standardError();
    EXPECT_EQ(reads.count(), 1u) << "the contents were read once for every library";

    // Another file renamed over it, as an editor saves: the next reads find
    // the change, and one of them parses it for all.
    { std::ofstream(rec.dir() + "/term.ini.new") << termIni(host.port(), "two"); }
    std::filesystem::rename(rec.dir() + "/term.ini.new", rec.iniFile());
    ASSERT_TRUE(waitForLine("inia Value=two builds=2", 20000) &&
                waitForLine("inib Value=two builds=2", 20000))
        << testing::PrintToString(rec.lines());
    EXPECT_EQ(reads.count(), 2u) << "the changed contents were read once for every library";
    EXPECT_FALSE(reads.overflowed());
    signal(SIGTERM);
    expectCleanExit(20000);
}

// A library loaded by a process that is not the program (here the test
// itself) has no index to share, and reads with its own.
TEST(OneIndexOutsideTheProgram, ALibraryReadsWithItsOwnIndex) {
    zeltest::TempFolder folder("ini-probe-", "/tmp");
    ASSERT_TRUE(folder.made());
    const std::string journal = folder.file("journal.txt");
    setenv("ZEL_RECPLUGIN_JOURNAL", journal.c_str(), 1);
    std::ofstream(folder.file("term.ini")) << "[Probe]\nValue=own\n";
    zel::PluginLoader loader(zeltest::binDir());
    std::string why;
    zel::ZelPtr<zel::IClientMain> probe = loader.createPlugin("zeltestinia.clsIniProbe", &why);
    ASSERT_TRUE(probe) << why;
    zel::ZelPtr<zeltest::RecordingParent> parent =
        zel::makeObject<zeltest::RecordingParent>(folder.file("term.ini"));
    zel::IClientParent* given = parent.get();
    ASSERT_TRUE(zel::succeeded(probe->SetClientParent(&given)));
    ASSERT_TRUE(zel::succeeded(probe->OnConnection()));
    std::ifstream in(journal);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "inia Value=own builds=1");
    unsetenv("ZEL_RECPLUGIN_JOURNAL");
}

} // namespace
