// Renders a text job of 66 lines of 80 characters per page to PDF and
// prints the time and the PDF size per page: through the rendered-page
// path (the PCL subset on the text-page renderer), through the PCL-to-PDF
// converter, and through cups-filters' texttopdf on the same text when it
// is installed (/usr/lib/cups/filter/texttopdf), as the peer measured in
// the same run.
#include "platform/pcl2pdf/Pcl2Pdf.h"
#include "slave/render/PclRender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

using zel::slave::renderSpoolFileToPdf;

namespace {

// Each page has 66 lines of exactly 80 characters: an 8-character head such as "P000L00 " (page,
// line), then filler taken from the 63-character alphabet at (i*7 + l + p) mod 63. For p=0, l=0,
// i=8 that is 56, which is 'T'.
std::string makeJob(int pages) {
    std::string job;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int p = 0; p < pages; ++p) {
        for (int l = 0; l < 66; ++l) {
            char head[16];
            std::snprintf(head, sizeof head, "P%03dL%02d ", p, l);
            std::string line = head;
            for (size_t i = line.size(); i < 80; ++i)
                line += alphabet[(i * 7 + size_t(l) + size_t(p)) % alphabet.size()];
            job += line;
            job += l == 65 ? "\r" : "\r\n";
        }
        if (p + 1 < pages)
            job += '\f';
    }
    return job;
}

// The report prints only "failed" when ok is false, so ms and bytes of a failed run are never
// shown.
struct Figure {
    double ms = 0;
    qint64 bytes = 0;
    bool ok = false;
};

// Pages of a PDF as pdfinfo counts them; 0 when it cannot tell.
int pdfPages(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    // Also gives 0 when pdfinfo cannot be started, because waitForFinished then returns false.
    if (!p.waitForFinished(30000))
        return 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

void report(const char* name, const Figure& f, int pages, const Figure* peer) {
    if (!f.ok) {
        std::printf("%-28s failed\n", name);
        return;
    }
    // The totals are divided by the page count: 250 ms over 100 pages prints 2.50 ms/page.
    std::printf("%-28s %8.2f ms/page %9.1f KiB/page", name, f.ms / pages, f.bytes / 1024.0 / pages);
    // The peer's own line passes nullptr. The ms > 0 check keeps the time ratio from dividing by
    // zero.
    if (peer && peer->ok && peer->ms > 0)
        std::printf("   time x%.2f, size x%.2f of texttopdf", f.ms / peer->ms,
                    double(f.bytes) / double(peer->bytes));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A non-numeric argument gives atoi 0 and is raised to 1 page.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    QTemporaryDir dir;
    const QString job = dir.filePath("job.prn");
    {
        std::ofstream out(job.toStdString(), std::ios::binary);
        out << makeJob(pages);
    }
    // At 100 pages this is 100 × (65×82 + 81) + 99 form feeds = 541199 bytes.
    std::printf("%d pages of 66 lines x 80 characters (%lld bytes of text)\n", pages,
                QFileInfo(job).size());

    Figure peer;
    const QString filter = "/usr/lib/cups/filter/texttopdf";
    if (QFileInfo(filter).isExecutable()) {
        QProcess p;
        p.setStandardOutputFile(dir.filePath("texttopdf.pdf"));
        QElapsedTimer t;
        t.start();
        // These are the usual CUPS filter arguments: job id, user, title, copies, options, file.
        // The PDF goes to standard output, which is sent to texttopdf.pdf.
        p.start(filter, {"1", "bench", "job", "1",
                         "cpi=10 lpi=6 page-top=0 page-bottom=0 page-left=18 page-right=18", job});
        // The figure counts only when the filter finishes within 120 s with exit code 0. The time
        // includes starting the process.
        peer.ok = p.waitForFinished(120000) && p.exitCode() == 0;
        peer.ms = double(t.nsecsElapsed()) / 1e6;
        peer.bytes = QFileInfo(dir.filePath("texttopdf.pdf")).size();
    }

    Figure render;
    {
        QElapsedTimer t;
        t.start();
        std::string error;
        // Success is a return of 0; the error text is not printed.
        render.ok = renderSpoolFileToPdf(job.toStdString(),
                                         dir.filePath("render.pdf").toStdString(), &error) == 0;
        render.ms = double(t.nsecsElapsed()) / 1e6;
        render.bytes = QFileInfo(dir.filePath("render.pdf")).size();
    }

    Figure convert;
    {
        QElapsedTimer t;
        t.start();
        // The converter takes 8-bit C strings, so these byte arrays must stay alive through the
        // call.
        const QByteArray in = job.toLocal8Bit();
        const QByteArray out = dir.filePath("convert.pdf").toLocal8Bit();
        convert.ok = zel::pcl::ConvertPcl2PdfNt(in.constData(), out.constData(), nullptr, nullptr,
                                                nullptr, nullptr) == 0;
        convert.ms = double(t.nsecsElapsed()) / 1e6;
        convert.bytes = QFileInfo(dir.filePath("convert.pdf")).size();
    }

    report("rendered pages (mode 1)", render, pages, &peer);
    report("PCL-to-PDF converter", convert, pages, &peer);
    if (peer.ok) {
        report("cups-filters texttopdf", peer, pages, nullptr);
        std::printf("(per page of the job; PDF pages written: ours %d, texttopdf %d, whose\n"
                    " Courier is not embedded)\n",
                    pdfPages(dir.filePath("render.pdf")), pdfPages(dir.filePath("texttopdf.pdf")));
    } else
        std::printf("cups-filters texttopdf      not installed or failed: no peer figure\n");
    // Only the two paths of the program decide the exit status; a missing or failing texttopdf
    // does not.
    return render.ok && convert.ok ? 0 : 1;
}
