// How fast a print job's bytes reach its spool file through the plug-in's
// ReceiveData (one call per byte, as the receive path delivers them),
// printed beside the same bytes written one fputc at a time to a buffered
// stdio file in the same folder. Nothing is asserted.
#include "PrintSpooler.h"
#include "clsSpooler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class NullNotifier : public slave::Notifier {
public:
    void show(const std::string& text) override {
        std::fprintf(stderr, "notice: %s\n", text.c_str());
    }
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    const size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64u << 20;
    char tmpl[] = "/tmp/zelspoolbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    std::ofstream(dir + "/term.ini") << "[Printer]\nPrinterName=bench\n";

    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('A' + i % 26);

    // Peer: buffered stdio, one byte per call.
    auto t0 = Clock::now();
    FILE* f = std::fopen((dir + "/peer.tmp").c_str(), "wb");
    for (char c : data)
        std::fputc(c, f);
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
    auto t1 = Clock::now();

    slave::SlaveServices s;
    s.printer.spooler = std::make_shared<zel::platform::FilePrintSpooler>(
        dir, std::vector<std::string>{"bench"}, "bench");
    s.printer.tempFolder = dir;
    s.notifier = std::make_shared<NullNotifier>();
    auto plugin = zel::makeObject<slave::clsSpooler>(s);
    struct Parent : zel::ZelObject<zel::IClientParent> {
        std::string ini;
        zel::Status SendString(const std::string&) noexcept override { return zel::kOk; }
        zel::Status SendByte(uint8_t) noexcept override { return zel::kOk; }
        zel::Status CloseConnection() noexcept override { return zel::kOk; }
        zel::Status SendBreak() noexcept override { return zel::kOk; }
        zel::Status WriteLog(const std::string&) noexcept override { return zel::kOk; }
        zel::Status get_ConnectionName(std::string* r) noexcept override {
            *r = "Default";
            return zel::kOk;
        }
        zel::Status get_IniFile(std::string* r) noexcept override {
            *r = ini;
            return zel::kOk;
        }
        zel::Status SendCommand(const std::string&) noexcept override { return zel::kOk; }
    };
    auto parent = zel::makeObject<Parent>();
    parent->ini = dir + "/term.ini";
    zel::IClientParent* raw = parent.get();
    plugin->SetClientParent(&raw);

    auto t2 = Clock::now();
    for (char c : data)
        plugin->ReceiveData(static_cast<uint8_t>(c));
    auto t3 = Clock::now();
    plugin->OnClose(); // closes the spool file (flush, fsync) and outputs the job
    auto t4 = Clock::now();
    plugin->DestroyClass();

    double peer = seconds(t0, t1), spool = seconds(t2, t3), close = seconds(t3, t4);
    double mb = static_cast<double>(size) / (1 << 20);
    std::printf("job of %.0f MiB\n", mb);
    std::printf("fputc peer:          %8.3f s  %8.1f MiB/s\n", peer, mb / peer);
    std::printf("ReceiveData spool:   %8.3f s  %8.1f MiB/s  (ratio to peer %.2f)\n", spool,
                mb / spool, spool / peer);
    std::printf("close and output:    %8.3f s  (file-backed spooler copy)\n", close);
    std::filesystem::remove_all(dir);
    return 0;
}
