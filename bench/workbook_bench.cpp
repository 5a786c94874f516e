// What turning a capture into a workbook costs. Nothing is asserted.
//
// A tab-separated text of capture form (by default 100,000 rows of 10
// fields: codes, whole numbers, numbers with thousands commas and
// decimals, words, dates, booleans) is written to a temporary folder. Then,
// each in a process of its own so that its peak memory is its own:
//   - the workbook layer imports it into a new workbook (the text query
//     table's settings of a capture) and saves it as .xlsx;
//   - the same again, saved over the file the first run wrote (its earlier
//     version: the save must judge that file before replacing it);
//   - ssconvert converts the same text to .xlsx.
// Printed: the wall time and peak resident memory of each, and the ratios
// of ours to ssconvert's.
//
// Usage: workbook_bench [rows] [columns]   (defaults 100000 10)
//        workbook_bench --child TEXT XLSX   (the layer's part, run by the bench)
#include "bench/ChildRun.h"
#include "platform/workbook/TextImport.h"
#include "platform/workbook/Workbook.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One field of the capture text, by column.
std::string field(uint64_t row, uint32_t col) {
    switch (col % 10) {
    case 0:
        return "ITEM" + std::to_string(100000 + row);
    case 1:
        return std::to_string(row * 7 % 100000);
    case 2: {
        const uint64_t cents = row * 12345 % 100000000;
        std::string whole = std::to_string(cents / 100);
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(static_cast<size_t>(i), ",");
        const uint64_t c = cents % 100;
        return whole + "." + (c < 10 ? "0" : "") + std::to_string(c);
    }
    case 3:
        return row % 3 == 0 ? "Widget blue" : row % 3 == 1 ? "Gadget" : "Spare part, small";
    case 4:
        return std::to_string(row % 12 + 1) + "/" + std::to_string(row % 28 + 1) + "/2024";
    case 5:
        return "-" + std::to_string(row % 1000) + ".5";
    case 6:
        return row % 2 ? "TRUE" : "FALSE";
    case 7:
        return "Customer " + std::to_string(row % 5000) + " of the northern region";
    case 8:
        return std::to_string(row);
    default:
        return "A-" + std::to_string(row % 997);
    }
}

void writeText(const std::string& path, uint64_t rows, uint32_t cols) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (uint64_t r = 0; r < rows; ++r) {
        line.clear();
        for (uint32_t c = 0; c < cols; ++c)
            line += (c ? "\t" : "") + field(r, c);
        out << line << "\r\n";
    }
}

using childrun::measure;
using childrun::Run;

int child(const std::string& text, const std::string& xlsx) {
    using namespace zel::workbook;
    const auto t0 = Clock::now();
    auto book = Workbook::createNew();
    const ImportResult imported =
        importTextFile(book->sheet(0), {0, 0}, text, QueryTableSettings{});
    const auto t1 = Clock::now();
    const SaveResult saved = book->saveAs(xlsx);
    const auto t2 = Clock::now();
    std::printf("   import %.3f s, save %.3f s, %llu cells\n", seconds(t0, t1), seconds(t1, t2),
                static_cast<unsigned long long>(book->cellsHeld()));
    return imported.ok && saved.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return child(argv[2], argv[3]);
    const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const uint32_t cols = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 10;

    std::string tmpl = (std::filesystem::temp_directory_path() / "workbook-bench-XXXXXX").string();
    const std::string dir = mkdtemp(tmpl.data());
    const std::string text = dir + "/capture.txt";
    writeText(text, rows, cols);
    std::printf("capture text: %llu rows x %u fields, %.1f MiB\n",
                static_cast<unsigned long long>(rows), cols,
                static_cast<double>(std::filesystem::file_size(text)) / (1 << 20));

    std::printf("workbook layer (import and save):\n");
    std::fflush(stdout);
    const Run ours = measure({"/proc/self/exe", "--child", text, dir + "/ours.xlsx"});
    const Run peer = measure({"ssconvert", "--import-type=Gnumeric_stf:stf_csvtab",
                              "--export-type=Gnumeric_Excel:xlsx2", text, dir + "/peer.xlsx"});
    std::printf("   %8.3f s  peak %8.1f MiB  %s\n", ours.wall, ours.peakKiB / 1024.0,
                ours.ok ? "" : "(FAILED)");
    std::printf("workbook layer (import and save over its earlier version):\n");
    std::fflush(stdout);
    const Run over = measure({"/proc/self/exe", "--child", text, dir + "/ours.xlsx"});
    std::printf("   %8.3f s  peak %8.1f MiB  %s\n", over.wall, over.peakKiB / 1024.0,
                over.ok ? "" : "(FAILED)");
    if (ours.ok && over.ok)
        std::printf("ratio of saving over to saving new: time %.3f, memory %.3f\n",
                    over.wall / ours.wall,
                    static_cast<double>(over.peakKiB) / static_cast<double>(ours.peakKiB));
    std::printf("ssconvert (same text to .xlsx):\n");
    std::printf("   %8.3f s  peak %8.1f MiB  %s\n", peer.wall, peer.peakKiB / 1024.0,
                peer.ok ? "" : "(FAILED)");
    if (ours.ok && peer.ok) {
        std::printf("ratio to ssconvert: time %.3f, memory %.3f\n", ours.wall / peer.wall,
                    static_cast<double>(ours.peakKiB) / static_cast<double>(peer.peakKiB));
        std::printf("files: ours %.1f MiB, ssconvert's %.1f MiB\n",
                    static_cast<double>(std::filesystem::file_size(dir + "/ours.xlsx")) / (1 << 20),
                    static_cast<double>(std::filesystem::file_size(dir + "/peer.xlsx")) /
                        (1 << 20));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
