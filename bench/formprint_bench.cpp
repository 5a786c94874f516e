// What reading and drawing a form costs, printed beside a peer doing the
// same work in the same run. Nothing is asserted.
//
// 1. A record file of N records (a report: per printed line one TEXT
//    record, every tenth line a BOX and a LINE record; 60 lines to the
//    page, drawn over one another page after page) read with
//    PVReadPrintFile, beside std::getline into a vector of strings.
// 2. The page drawn with RenderPage on a PDF, beside the same texts and
//    rectangles drawn straight on a QPdfWriter with QPainter in the same
//    font.
// 3. The same page on 96-dpi page images, as a preview draws it.
//
// Usage: formprint_bench [records]   (default 32767)
#include "formprint/PrintPreview.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zel::formprint;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Lines 240 twips apart down the page.
std::string reportRecords(size_t count, std::vector<std::string>& texts) {
    std::string file;
    for (size_t i = 0; texts.size() + (texts.size() / 10) * 2 < count; ++i) {
        const size_t line = i % 60;
        const std::string y = std::to_string(720 + line * 240);
        std::string text = "Invoice " + std::to_string(100000 + i) + "  Widgets, assorted   " +
                           std::to_string(i * 37 % 1000) + ".00";
        texts.push_back(text);
        file += "TEXT\x1din:1\x1d" + y + "\x1d\x1d\x1d\x1d\x1d" + text + "\r\n";
        if (i % 10 == 0) {
            file += "BOX\x1din:0.9\x1d" + y +
                    "\x1din:6.7\x1d"
                    "240\x1d\x1d"
                    "2\r\n";
            file += "LINE\x1din:0.9\x1d" + std::to_string(720 + line * 240 + 230) +
                    "\x1din:6.7\x1d"
                    "10\r\n";
        }
    }
    return file;
}

void report(const char* what, double peer, double ours, size_t records) {
    std::printf("   %-26s %8.3f s  %10.0f records/s", what, ours, double(records) / ours);
    if (peer > 0)
        std::printf("  (ratio to peer %.2f)", ours / peer);
    std::printf("\n");
}

// The peer of step 2: what RenderPage draws, without records or measures.
void drawStraight(const QString& path, const std::vector<std::string>& texts) {
    QPdfWriter pdf(path);
    pdf.setResolution(600);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    QFont font("Liberation Mono");
    font.setPointSizeF(10);
    p.setFont(font);
    const double dots = 600.0 / 1440;
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t line = i % 60;
        const double y = (720 + line * 240) * dots;
        p.drawText(QPointF(1440 * dots, y + 100), QString::fromStdString(texts[i]));
        if (i % 10 == 0) {
            p.drawRect(QRectF(1296 * dots, y, 8352 * dots, 240 * dots));
            p.fillRect(QRectF(1296 * dots, y + 230 * dots, 8352 * dots, 10 * dots), Qt::black);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32767;
    QTemporaryDir dir;
    std::vector<std::string> texts;
    const std::string file = reportRecords(count, texts);
    const std::string path = dir.filePath("form.txt").toStdString();
    std::ofstream(path, std::ios::binary) << file;

    auto t0 = Clock::now();
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
        }
    }
    auto t1 = Clock::now();
    modPrintPreview module;
    PrintPreview doc(module);
    doc.PVInit();
    doc.PVReadPrintFile(path);
    auto t2 = Clock::now();
    const size_t records = module.document().pages.at(0).records.size();
    std::printf("1. %zu records (%.1f MiB) read (getline %zu)\n", records,
                double(file.size()) / (1 << 20), lines.size());
    report("getline peer:", 0, seconds(t0, t1), records);
    report("PVReadPrintFile:", seconds(t0, t1), seconds(t1, t2), records);

    auto t3 = Clock::now();
    drawStraight(dir.filePath("peer.pdf"), texts);
    auto t4 = Clock::now();
    auto pdf = zel::draw::DrawTarget::pdf(dir.filePath("ours.pdf"));
    zel::draw::DrawTarget* target = pdf.get();
    module.RenderPage(module.document().pages.at(0), target);
    pdf->endDoc();
    auto t5 = Clock::now();
    std::printf("2. the page drawn to a PDF (%d pages)\n", pdf->page());
    report("QPainter on QPdfWriter:", 0, seconds(t3, t4), records);
    report("RenderPage:", seconds(t3, t4), seconds(t4, t5), records);

    zel::draw::TargetSetup preview;
    preview.dpi = 96;
    auto images = zel::draw::DrawTarget::images(preview);
    target = images.get();
    auto t6 = Clock::now();
    module.RenderPage(module.document().pages.at(0), target);
    auto t7 = Clock::now();
    std::printf("3. the page drawn on 96-dpi images (%zu pages)\n", images->pageImages().size());
    report("RenderPage:", 0, seconds(t6, t7), records);
    return 0;
}
