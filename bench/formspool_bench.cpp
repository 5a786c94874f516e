// What the form-print plug-in costs on the receive path and for a preview,
// printed beside a peer measured in the same run. Nothing is asserted.
//
// 1. Spooling: M megabytes of form bytes through ReceiveData, one call per
//    byte as the host delivers them, beside putc of the same bytes into a
//    FILE (buffered by the C library).
// 2. A previewed job of about P pages (66 text lines per page, each line
//    below the one before, running over from page to page): the time from
//    the end command to the shown window, per page.
//
// Usage: formspool_bench [MB] [pages]   (defaults 16 and 20)
#include "formprint/clsFormSpool.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

class QuietNotifier : public zel::notify::Notifier {
public:
    void show(const zel::notify::Notice& notice) override {
        std::fprintf(stderr, "notice: %s\n", notice.text().c_str());
    }
};

zel::formprint::FormServices services(const std::string& folder) {
    zel::formprint::FormServices s;
    s.notifier = std::make_shared<QuietNotifier>();
    s.libraryFolder = ZEL_FORMPRINT_DIR; // the background picture
    (void)folder;
    return s;
}

std::string formBytes(int pages) {
    std::string out;
    for (int p = 0; p < pages; ++p)
        for (int line = 0; line < 66; ++line)
            out += "TEXT\x1din:1\x1d" + std::to_string((p * 66 + line) * 240) +
                   "\x1d\x1d\x1d\x1d\x1dInvoice line " + std::to_string(p * 100 + line) +
                   "   Widgets, assorted   12.00\r\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 16;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const std::string folder = dir.path().toStdString();

    // 1. Spooling.
    const std::string chunk = formBytes(1);
    const size_t total = mb << 20;
    auto plugin = zel::makeObject<zel::formprint::clsFormSpool>(services(folder));
    int32_t result = 0;
    const auto t0 = Clock::now();
    plugin->EscTreeProcess(1, nullptr, &result);
    for (size_t sent = 0; sent < total;)
        for (char c : chunk) {
            plugin->ReceiveData(uint8_t(c));
            ++sent;
        }
    const auto t1 = Clock::now();
    std::FILE* f = std::fopen((folder + "/peer.bin").c_str(), "wb");
    for (size_t sent = 0; sent < total;)
        for (char c : chunk) {
            std::putc(c, f);
            ++sent;
        }
    std::fclose(f);
    const auto t2 = Clock::now();
    const double ours = seconds(t0, t1), peer = seconds(t1, t2);
    std::printf("Spooling %zu MB one byte per call\n", mb);
    std::printf("   ReceiveData  %8.3f s  %8.1f MB/s  (ratio to putc %.2f)\n", ours, mb / ours,
                ours / peer);
    std::printf("   putc         %8.3f s  %8.1f MB/s\n", peer, mb / peer);
    plugin->OnClose();

    // 2. A previewed job.
    const std::string form = formBytes(pages);
    plugin->EscTreeProcess(1, nullptr, &result);
    for (char c : form)
        plugin->ReceiveData(uint8_t(c));
    const auto t3 = Clock::now();
    plugin->EscTreeProcess(2, nullptr, &result);
    const auto t4 = Clock::now();
    const int boxes = plugin->output().window() ? plugin->output().window()->pageCount() : 0;
    std::printf("Preview of %d records: %d pages in %.3f s, %.1f ms per page\n", pages * 66, boxes,
                seconds(t3, t4), seconds(t3, t4) * 1000 / std::max(boxes, 1));
    plugin->OnClose();
    plugin->DestroyClass();
    return 0;
}
