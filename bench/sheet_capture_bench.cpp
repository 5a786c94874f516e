// What a spreadsheet capture costs, in two parts. Nothing is asserted.
//
// 1. A capture's bytes reaching its capture file through the plug-in's
//    ReceiveData (one call per byte, as the receive path delivers them,
//    with the progress counted), beside the same bytes written one fputc
//    at a time to a buffered stdio file in the same folder.
// 2. A capture of tab-separated rows built into a workbook and saved in
//    the per-user folder (the worker's part of a display), in rows per
//    second.
//
// Usage: sheet_capture_bench [capture MiB] [rows]  (defaults 64, 200000)
#include "spreadsheet/cExcel.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TempFolder.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class CountingNotifier : public zel::notify::Notifier {
public:
    void show(const zel::notify::Notice&) override { ++count; }
    int count = 0;
};

class CountingOpener : public zel::IDesktopOpener {
public:
    std::string startDetached(const std::string&, const std::vector<std::string>& args) override {
        last = args.empty() ? "" : args[0];
        return {};
    }
    std::string last;
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

zel::sheet::SheetServices services(zeltest::ManualClock& clock, const std::string& books,
                                   std::shared_ptr<CountingOpener> opener) {
    zel::sheet::SheetServices s;
    s.notifier = std::make_shared<CountingNotifier>();
    s.opener = std::move(opener);
    s.clock = &clock;
    s.workbookFolder = books; // no runner: the work runs where it is asked for
    return s;
}

void capture(zel::sheet::cExcel& excel, const std::string& data) {
    zel::EscArgs args{""};
    int32_t result = 0;
    excel.EscTreeProcess(1, &args, &result);
    for (char c : data)
        excel.ReceiveData(static_cast<uint8_t>(c));
    excel.EscTreeProcess(3, &args, &result);
}

void bytesPart(size_t mib, const std::string& dir) {
    std::string data(mib << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = i % 64 == 63 ? '\n' : static_cast<char>('A' + i % 26);

    zeltest::ManualClock clock;
    auto excel = zel::makeObject<zel::sheet::cExcel>(
        services(clock, dir + "/books", std::make_shared<CountingOpener>()));
    auto t0 = Clock::now();
    capture(*excel.get(), data);
    auto t1 = Clock::now();
    excel->OnClose();

    const std::string plain = dir + "/plain.txt";
    auto t2 = Clock::now();
    FILE* f = std::fopen(plain.c_str(), "wb");
    for (char c : data)
        std::fputc(c, f);
    std::fclose(f);
    auto t3 = Clock::now();
    std::filesystem::remove(plain);

    const double mibs = static_cast<double>(mib);
    std::printf("capture %zu MiB: %.1f MiB/s through ReceiveData, %.1f MiB/s fputc; "
                "ratio %.2f\n",
                mib, mibs / seconds(t0, t1), mibs / seconds(t2, t3),
                seconds(t0, t1) / seconds(t2, t3));
}

void workbookPart(size_t rows, const std::string& dir) {
    std::string data;
    for (size_t r = 0; r < rows; ++r) {
        data += "Item " + std::to_string(r);
        for (int c = 1; c < 10; ++c)
            data += "\t" + std::to_string(r * 10 + c);
        data += "\r\n";
    }
    zeltest::ManualClock clock;
    auto opener = std::make_shared<CountingOpener>();
    auto excel = zel::makeObject<zel::sheet::cExcel>(services(clock, dir + "/books", opener));
    capture(*excel.get(), data);
    zel::EscArgs args{""};
    int32_t result = 0;
    excel->EscTreeProcess(4, &args, &result);
    auto t0 = Clock::now();
    clock.advance(100);
    auto t1 = Clock::now();
    const auto size = opener->last.empty() ? 0 : std::filesystem::file_size(opener->last);
    std::printf("workbook of %zu rows x 10 columns (%.1f MiB of text): %.2f s to import and "
                "save, %.0f rows/s, %.1f MiB .xlsx\n",
                rows, static_cast<double>(data.size()) / (1 << 20), seconds(t0, t1),
                static_cast<double>(rows) / seconds(t0, t1), static_cast<double>(size) / (1 << 20));
    excel->DestroyClass();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const size_t rows = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000;
    zeltest::TempFolder folder("sheetbench");
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    if (mib)
        bytesPart(mib, folder.path());
    if (rows)
        workbookPart(rows, folder.path());
    return 0;
}
