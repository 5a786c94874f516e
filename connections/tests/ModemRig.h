// The modem transport against the simulated modem on a pseudo-terminal
// pair: the transport's timers on a manual clock, the pty's bytes on the
// real event loop, DTR/RTS/break through a recording line layer, and an
// owner that records what connection control would hear.
#pragma once

#include "connections/ModemTransport.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "tools/simmodem/SimModem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace modemtest {

using zeltest::waitUntil;

struct RecordingLineLayer : zel::serial::LineLayer {
    zeltest::ManualClock* clock = nullptr;
    std::vector<std::string> calls;
    std::function<void()> onDtrOff;
    bool setModemLine(int, zel::serial::ModemLine line, bool on) override {
        if (line == zel::serial::ModemLine::dtr && !on && onDtrOff)
            onDtrOff();
        calls.push_back(std::string(line == zel::serial::ModemLine::dtr ? "dtr " : "rts ") +
                        (on ? "on" : "off") + " at " + std::to_string(clock->nowMs()));
        return true;
    }
    bool setBreak(int, bool on) override {
        calls.push_back(std::string("break ") + (on ? "on" : "off") + " at " +
                        std::to_string(clock->nowMs()));
        return true;
    }
};

struct RecordingOwner : zel::net::ITransportOwner {
    std::vector<std::string> events;
    std::string host;
    bool receivingFlag = false;
    std::function<void(uint8_t)> onByte;

    void transportConnected() override { events.push_back("connected"); }
    void transportFailed(const std::string& t) override { events.push_back("failed " + t); }
    void transportLost(const std::string& t) override { events.push_back("lost " + t); }
    void transportBroken(const std::string& t) override { events.push_back("broken " + t); }
    void transportStatus(const std::string& t) override { events.push_back("status " + t); }
    bool receiving() const override { return receivingFlag; }
    void setReceiving(bool v) override { receivingFlag = v; }
    void receiveTermData(uint8_t ch) override {
        host += static_cast<char>(ch);
        if (onByte)
            onByte(ch);
    }
    bool ended() const {
        for (const std::string& e : events) {
            if (e == "connected" || e.rfind("failed ", 0) == 0)
                return true;
        }
        return false;
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (e.rfind("status ", 0) == 0)
                out.push_back(e.substr(7));
        }
        return out;
    }
};

// Ports mapped in term.ini: every COM port has an empty device (cannot be
// opened) unless a test gives it one; no test touches a real serial port.
class ModemRig {
public:
    ModemRig() : dir("zelmodem") {
        layer.clock = &clock;
        options.lockFolder = dir.path();
        options.lineLayer = &layer;
        options.log = [this](const std::string& l) { logLines.push_back(l); };
        port = std::make_shared<zel::net::ModemPort>(clock, options);
    }

    // COM n is the modem's device; settle() waits for every modem mapped.
    void mapPort(int n, const zel::sim::SimModem& modem) {
        devices[n] = modem.device();
        watched.push_back(&modem);
    }

    std::string writeIni() {
        std::ofstream f(dir.file("term.ini"));
        f << "[CommPorts]\n";
        for (int n = 1; n <= 10; ++n)
            f << "COM" << n << "=" << devices[n] << "\n";
        return dir.file("term.ini");
    }

    std::shared_ptr<zel::net::ModemTransport> make(RecordingOwner& o) {
        zel::net::ModemContext ctx;
        ctx.iniFile = writeIni();
        ctx.makeDetectionView = makeView;
        return std::make_shared<zel::net::ModemTransport>(o, clock, port, ctx, options);
    }

    // Lets the pty's bytes move until every byte written has been taken at
    // its far end: each modem has read what the client wrote and has no
    // answer waiting, the client's lines have read what the modems wrote,
    // and the port's line has heard of a hang-up. Everything the client does
    // with a byte it reads happens before the event loop goes on.
    void settle(const zel::sim::SimModem* modem) {
        std::vector<const zel::sim::SimModem*> modems = watched;
        if (modem)
            modems.push_back(modem);
        waitUntil([&] { return settled(modems); });
    }

    bool settled(const std::vector<const zel::sim::SimModem*>& modems) const {
        for (const zel::sim::SimModem* m : modems) {
            if (!m->idle() || m->unread() > 0)
                return false;
        }
        const zel::serial::SerialLine& line = port->line();
        if (line.pendingOutput() > 0)
            return false;
        if (line.isOpen() && !line.ended() && (polled(line.fd()) & (POLLIN | POLLHUP | POLLERR)))
            return false;
        for (int fd : clientEnds(modems)) {
            if (polled(fd) & POLLIN)
                return false;
        }
        return true;
    }

    // What a descriptor has for its reader now. The poll also waits for the
    // pseudo-terminal pair to hand over the bytes written at the other end,
    // which the kernel does a moment later on a worker of its own.
    static short polled(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
    }

    // This process's descriptors on the modems' devices, whichever line
    // holds them (the attempt's port, a probe of the port search).
    static std::vector<int> clientEnds(const std::vector<const zel::sim::SimModem*>& modems) {
        std::vector<dev_t> devices;
        for (const zel::sim::SimModem* m : modems) {
            struct stat st {};
            if (m->ok() && ::stat(m->device().c_str(), &st) == 0)
                devices.push_back(st.st_rdev);
        }
        std::vector<int> fds;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const int fd = std::atoi(entry.path().filename().c_str());
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
                std::find(devices.begin(), devices.end(), st.st_rdev) != devices.end())
                fds.push_back(fd);
        }
        return fds;
    }

    // Runs the attempt to its end: the pty's bytes on the event loop, and
    // each wait's deadline on the manual clock when nothing more comes.
    void runToEnd(zel::net::ModemTransport& t, const zel::sim::SimModem* modem, int rounds = 40) {
        for (int i = 0; i < rounds && !owner.ended(); ++i) {
            settle(modem);
            if (owner.ended())
                break;
            const zel::net::ModemWait* w = t.runningWait();
            clock.advance(w ? std::max(w->msLeft(), 1) : 1000);
        }
        settle(modem);
    }

    zeltest::ManualClock clock;
    zeltest::TempFolder dir;
    RecordingLineLayer layer;
    zel::serial::SerialLineOptions options;
    std::vector<std::string> logLines;
    std::shared_ptr<zel::net::ModemPort> port;
    std::string devices[11];
    std::vector<const zel::sim::SimModem*> watched;
    RecordingOwner owner;
    std::function<std::unique_ptr<zel::net::ModemDetectionView>()> makeView;
};

} // namespace modemtest
