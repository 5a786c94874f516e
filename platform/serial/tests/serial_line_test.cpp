// The serial line on a pseudo-terminal pair: the line opens the terminal
// side, the test plays the far end on the controlling side. Bytes both
// ways, output the device cannot take at once, exclusive use and lock
// files, the port as opened, and a far end that goes away. DTR, RTS and the
// break, which a pseudo-terminal does not carry, through a recording line
// layer. XON/XOFF is on as the profile opens the line, so the data avoids
// bytes 17 and 19 except where a test shows them taken as flow control.
#include "platform/serial/SerialLine.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using zel::serial::Handshaking;
using zel::serial::OpenResult;
using zel::serial::SerialLine;
using zel::serial::SerialLineOptions;
using zel::serial::SerialSettings;

namespace {

using zeltest::spin;
using zeltest::waitUntil;

// The far end: the controlling side of a pseudo-terminal, non-blocking.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        slave = ::ptsname(master);
    }
    ~Pty() { closeMaster(); }
    void closeMaster() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void write(const std::string& bytes) const {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(master, bytes.data() + at, bytes.size() - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // What the line has sent so far.
    std::string read() const {
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

// Data without the flow-control bytes 17 and 19.
std::string testData(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>((i * 131 + i / 256) % 256);
        if (b == 17 || b == 19)
            b = 'x';
        s[i] = static_cast<char>(b);
    }
    return s;
}

struct Recorder : zel::serial::LineLayer {
    zeltest::ManualClock* clock = nullptr;
    std::vector<std::string> calls;
    bool refuse = false;
    bool setModemLine(int, zel::serial::ModemLine line, bool on) override {
        calls.push_back(std::string(line == zel::serial::ModemLine::dtr ? "dtr " : "rts ") +
                        (on ? "on" : "off"));
        return !refuse;
    }
    bool setBreak(int, bool on) override {
        calls.push_back(std::string("break ") + (on ? "on" : "off") + " at " +
                        std::to_string(clock ? clock->nowMs() : 0));
        return !refuse;
    }
};

class SerialLineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty.master, 0);
        ASSERT_TRUE(locks.made());
        recorder.clock = &clock;
    }
    SerialLineOptions options() {
        SerialLineOptions o;
        o.lockFolder = locks.path();
        o.lineLayer = &recorder;
        o.log = [this](const std::string& l) { logged.push_back(l); };
        return o;
    }
    std::unique_ptr<SerialLine> openLine(SerialLineOptions o, const char* settings = "9600,n,8,1") {
        auto line = std::make_unique<SerialLine>(clock, std::move(o));
        EXPECT_EQ(line->open(pty.slave, *zel::serial::parseSettings(settings)), OpenResult::opened)
            << line->errorText();
        return line;
    }
    std::string lockPath() const {
        return locks.file("LCK.." + pty.slave.substr(5, std::string::npos).replace(3, 1, "_"));
    }

    Pty pty;
    zeltest::TempFolder locks{"zellock"};
    zeltest::ManualClock clock;
    Recorder recorder;
    std::vector<std::string> logged;
};

TEST_F(SerialLineTest, BytesBothWaysSplitWritesIncluded) {
    auto line = openLine(options());
    std::string got;
    line->setOnInput([&] { got += line->takeInput(); });

    // The far end's answer in pieces, as a modem's echo and answer come.
    pty.write("AT");
    ASSERT_TRUE(waitUntil([&] { return got == "AT"; }));
    pty.write(" Z\r");
    pty.write("\r\nOK\r\n");
    ASSERT_TRUE(waitUntil([&] { return got == "AT Z\r\r\nOK\r\n"; })) << got;

    // Every byte value but the two flow-control bytes, unchanged both ways.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        if (b != 17 && b != 19)
            all.push_back(static_cast<char>(b));
    }
    got.clear();
    pty.write(all);
    ASSERT_TRUE(waitUntil([&] { return got.size() >= all.size(); }));
    EXPECT_EQ(got, all);

    line->write("AT");
    line->write(" X4");
    line->write("\r");
    line->write(all);
    std::string far;
    ASSERT_TRUE(waitUntil([&] {
        far += pty.read();
        return far.size() >= 6 + all.size();
    }));
    EXPECT_EQ(far, "AT X4\r" + all);
}

TEST_F(SerialLineTest, FlowControlBytesFromTheFarEndAreNotData) {
    auto line = openLine(options());
    std::string got;
    line->setOnInput([&] { got += line->takeInput(); });
    // XOFF stops our output until XON; neither reaches the input.
    pty.write("a\x13");
    ASSERT_TRUE(waitUntil([&] { return got == "a"; }));
    line->write("held");
    spin(100);
    EXPECT_EQ(pty.read(), "");
    pty.write("b\x11");
    std::string far;
    ASSERT_TRUE(waitUntil([&] {
        far += pty.read();
        return far == "held";
    })) << far;
    pty.write("c");
    ASSERT_TRUE(waitUntil([&] { return got == "abc"; })) << got;
}

TEST_F(SerialLineTest, OutputLargerThanTheLineTakesArrivesWholeAndInOrder) {
    SerialLineOptions o = options();
    o.outputBound = 64 * 1024;
    auto line = openLine(o);
    std::string got;
    line->setOnInput([&] { got += line->takeInput(); });

    const std::string big = testData(3u << 20);
    line->write(big.substr(0, 1u << 20));
    line->write(big.substr(1u << 20));
    // The device took only part of it: the rest waits, nothing is dropped,
    // and past the bound the line reads nothing from the far end.
    EXPECT_GT(line->pendingOutput(), o.outputBound);
    EXPECT_TRUE(line->readingHeldBack());
    pty.write("typed ahead");
    spin(100);
    EXPECT_EQ(got, "");

    std::string far;
    ASSERT_TRUE(waitUntil(
        [&] {
            far += pty.read();
            return far.size() >= big.size();
        },
        60000));
    EXPECT_EQ(far.size(), big.size());
    EXPECT_TRUE(far == big) << "bytes lost or out of order";
    EXPECT_EQ(line->pendingOutput(), 0u);
    // Drained: the far end's bytes come in.
    ASSERT_TRUE(waitUntil([&] { return got == "typed ahead"; })) << got;
}

TEST_F(SerialLineTest, InputIsHeldOnlyUpToItsBound) {
    auto line = openLine(options());
    int wakeups = 0;
    line->setOnInput([&] { ++wakeups; }); // nobody takes the input yet
    const std::string flood = testData(SerialLine::kInputLimit + (512u << 10));
    std::atomic<bool> writerDone{false};
    // A blocking writer of its own: the far end waits while the line does
    // not read.
    const int fd = ::dup(pty.master);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::thread writer([&] {
        for (size_t at = 0; at < flood.size();) {
            const ssize_t n = ::write(fd, flood.data() + at, flood.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        writerDone = true;
    });
    ASSERT_TRUE(waitUntil([&] { return line->inputWaiting() == SerialLine::kInputLimit; }));
    spin(200);
    EXPECT_EQ(line->inputWaiting(), SerialLine::kInputLimit);
    EXPECT_FALSE(writerDone.load());
    // Taking it lets the rest in.
    std::string got = line->takeInput();
    line->setOnInput([&] { got += line->takeInput(); });
    ASSERT_TRUE(waitUntil([&] { return got.size() >= flood.size(); }, 30000));
    writer.join();
    ::close(fd);
    EXPECT_TRUE(got == flood);
    EXPECT_GT(wakeups, 0);
}

TEST_F(SerialLineTest, FarEndGoneStopsTheNotifier) {
    auto line = openLine(options());
    std::string got;
    std::vector<std::string> ended;
    line->setOnInput([&] { got += line->takeInput(); });
    line->setOnEnded([&](const std::string& why) { ended.push_back(why); });
    pty.write("last words");
    ASSERT_TRUE(waitUntil([&] { return got == "last words"; }));
    const uint64_t before = line->readWakeups();
    pty.closeMaster();
    spin(300);
    // One wake-up (maybe two) for the hang-up, then none: no spinning.
    EXPECT_LE(line->readWakeups() - before, 2u);
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_TRUE(line->ended());
    EXPECT_TRUE(line->isOpen()); // until its owner closes it
    line->write("into the void");
    EXPECT_EQ(line->pendingOutput(), 0u);
    line->close();
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(SerialLineTest, ThePortAsOpened) {
    auto line = openLine(options(), "19200,n,8,1");
    termios t{};
    ASSERT_EQ(::tcgetattr(line->fd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not raw";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "not raw";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u) << "not raw";
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "modem status not ignored";
    EXPECT_NE(::fcntl(line->fd(), F_GETFL) & O_NONBLOCK, 0);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(line->fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    // Not our controlling terminal.
    EXPECT_EQ(::tcgetsid(line->fd()), -1);
    // The lock names this process.
    std::ifstream lock(lockPath());
    int pid = 0;
    lock >> pid;
    EXPECT_EQ(pid, ::getpid());
}

TEST_F(SerialLineTest, ExclusiveUseAndLockFiles) {
    // A reaped child's number: no process has it (for now).
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);

    struct Row {
        const char* what;
        std::string lockContent; // empty: no lock file
        OpenResult expected;
    };
    const std::vector<Row> rows = {
        {"no lock", "", OpenResult::opened},
        {"a live process (init)", "         1\n", OpenResult::locked},
        {"a live process, number without padding", "1", OpenResult::locked},
        {"a process that has ended", "    " + std::to_string(child) + "\n", OpenResult::opened},
        {"not a number", "modem\n", OpenResult::opened},
        {"empty", std::string("\n"), OpenResult::opened},
        {"a number too large for a process", "99999999999\n", OpenResult::opened},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(lockPath());
        if (!row.lockContent.empty())
            std::ofstream(lockPath()) << row.lockContent;
        SerialLine line(clock, options());
        EXPECT_EQ(line.open(pty.slave, SerialSettings{}), row.expected) << line.errorText();
        if (row.expected == OpenResult::opened) {
            // The lock is ours now, and a second open of the port is refused.
            std::ifstream lock(lockPath());
            int pid = 0;
            lock >> pid;
            EXPECT_EQ(pid, ::getpid());
            SerialLine second(clock, options());
            EXPECT_EQ(second.open(pty.slave, SerialSettings{}), OpenResult::locked);
            EXPECT_FALSE(second.isOpen());
            EXPECT_NE(second.errorText().find(std::to_string(::getpid())), std::string::npos);
            EXPECT_TRUE(line.isOpen());
            line.close();
            EXPECT_FALSE(std::filesystem::exists(lockPath()));
        } else {
            EXPECT_FALSE(line.isOpen());
            // Someone else's lock stays.
            EXPECT_TRUE(std::filesystem::exists(lockPath()));
        }
    }
}

TEST_F(SerialLineTest, ALockFolderWeCannotUseLeavesExclusiveUseToTheDevice) {
    SerialLineOptions o = options();
    o.lockFolder = locks.file("missing");
    SerialLine line(clock, o);
    EXPECT_EQ(line.open(pty.slave, SerialSettings{}), OpenResult::opened) << line.errorText();
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("no lock file"), std::string::npos) << logged.back();
}

TEST_F(SerialLineTest, WhatIsNotATerminalDeviceCannotBeOpened) {
    const std::string plain = locks.file("plain");
    std::ofstream(plain) << "x";
    const std::string fifo = locks.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> devices = {
        "", locks.file("nothing-here"), plain, fifo, locks.path(), "/dev/null",
    };
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        SerialLine line(clock, options());
        EXPECT_EQ(line.open(device, SerialSettings{}), OpenResult::cannotOpen);
        EXPECT_FALSE(line.isOpen());
        EXPECT_FALSE(line.errorText().empty());
    }
    // No lock file is left behind by the device that was opened and refused.
    EXPECT_FALSE(std::filesystem::exists(locks.file("LCK..null")));
}

TEST_F(SerialLineTest, BreakIsTimedAndOutputWaitsForIt) {
    auto line = openLine(options());
    line->sendBreak();
    EXPECT_TRUE(line->breakActive());
    line->write("after");
    line->sendBreak(); // part of the running break
    spin(50);
    EXPECT_EQ(pty.read(), "") << "output went out during the break";
    clock.advance(SerialLine::kBreakMs - 1);
    EXPECT_TRUE(line->breakActive());
    clock.advance(1);
    EXPECT_FALSE(line->breakActive());
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"break on at 0", "break off at 250"}));
    std::string far;
    ASSERT_TRUE(waitUntil([&] {
        far += pty.read();
        return far == "after";
    })) << far;

    // Closing in the middle of a break ends it first.
    recorder.calls.clear();
    line->sendBreak();
    line->close();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"break on at 250", "break off at 250"}));
    clock.advance(SerialLine::kBreakMs);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(SerialLineTest, ModemControlLines) {
    auto line = openLine(options());
    EXPECT_TRUE(line->setDtr(true));
    EXPECT_TRUE(line->setRts(false));
    EXPECT_TRUE(line->setDtr(false));
    EXPECT_TRUE(line->setRts(true));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"dtr on", "rts off", "dtr off", "rts on"}));
    recorder.refuse = true;
    EXPECT_FALSE(line->setDtr(true));
    // A refused break is no break: output is not held for it.
    line->sendBreak();
    EXPECT_FALSE(line->breakActive());
    line->close();
    recorder.calls.clear();
    EXPECT_FALSE(line->setDtr(true)); // nothing open
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(SerialLineTest, TheDeviceLayerOnAPseudoTerminalRefusesModemLines) {
    // The reason tests record these lines: a pseudo-terminal has none.
    SerialLineOptions o = options();
    o.lineLayer = nullptr;
    auto line = openLine(o);
    EXPECT_FALSE(line->setDtr(false));
}

TEST_F(SerialLineTest, ACallbackMayDestroyTheLine) {
    auto line = openLine(options());
    line->setOnInput([&] { line.reset(); });
    pty.write("bye");
    ASSERT_TRUE(waitUntil([&] { return !line; }));
    spin(50);
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

} // namespace
