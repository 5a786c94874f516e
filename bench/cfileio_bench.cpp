// What the file class costs, printed beside plain stdio on the same bytes in
// the same folder and run. Nothing is asserted.
//
// 1. A spool written one WriteData call per byte at the cursor (as the
//    form-print plug-in writes the bytes it receives), then closed, beside
//    one fputc per byte to a buffered stdio file.
// 2. The same file read back line by line with InputLine until IsEOF (as
//    the spreadsheet reads a capture), beside fgets.
//
// Usage: cfileio_bench [MiB]   (default 64)
#include "shared/cFileIO.h"
#include "testsupport/TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Lines of 20 to 119 bytes, CR LF ended, as captures hold them.
std::string captureBytes(size_t size) {
    std::string data;
    data.reserve(size + 128);
    for (size_t line = 0; data.size() < size; ++line) {
        const size_t len = 20 + line * 37 % 100;
        for (size_t i = 0; i < len; ++i)
            data += static_cast<char>('A' + (line + i) % 26);
        data += "\r\n";
    }
    return data;
}

void report(const char* what, double peer, double ours, double mb) {
    std::printf("   %-22s %8.3f s  %8.1f MiB/s", what, ours, mb / ours);
    if (peer > 0)
        std::printf("  (ratio to peer %.2f)", ours / peer);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const zeltest::TempFolder temp("cfileiobench");
    if (!temp.made()) {
        std::perror("temporary folder");
        return 1;
    }
    const std::string& folder = temp.path();
    const std::string data = captureBytes(mib << 20);
    const double mb = static_cast<double>(data.size()) / (1 << 20);
    const std::string peerPath = folder + "/peer.txt", ourPath = folder + "/ours.txt";

    auto t0 = Clock::now();
    FILE* out = std::fopen(peerPath.c_str(), "wb");
    for (char c : data)
        std::fputc(c, out);
    std::fclose(out);
    auto t1 = Clock::now();
    zel::files::cFileIO spool;
    spool.OpenFile(ourPath, "RW", "");
    std::string one(1, '\0');
    for (char c : data) {
        one[0] = c;
        spool.WriteData(one, -1, "");
    }
    spool.CloseFile();
    auto t2 = Clock::now();
    std::printf("1. %.0f MiB written one byte per call\n", mb);
    report("fputc peer:", 0, seconds(t0, t1), mb);
    report("WriteData:", seconds(t0, t1), seconds(t1, t2), mb);

    size_t peerLines = 0, ourLines = 0;
    auto t3 = Clock::now();
    FILE* in = std::fopen(peerPath.c_str(), "rb");
    char buf[4096];
    while (std::fgets(buf, sizeof buf, in))
        ++peerLines;
    std::fclose(in);
    auto t4 = Clock::now();
    zel::files::cFileIO capture;
    capture.OpenFile(ourPath, "R", "");
    std::string line;
    while (!capture.IsEOF()) {
        capture.InputLine(line);
        ++ourLines;
    }
    capture.CloseFile();
    auto t5 = Clock::now();
    std::printf("2. the same read line by line (%zu lines; InputLine %zu)\n", peerLines, ourLines);
    report("fgets peer:", 0, seconds(t3, t4), mb);
    report("InputLine:", seconds(t3, t4), seconds(t4, t5), mb);

    return 0;
}
