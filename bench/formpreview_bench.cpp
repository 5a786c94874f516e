// What a form's preview and its pictures cost in memory and in time on the
// user-interface thread, through the plug-in as the host drives it. Nothing
// is asserted; each case runs in a process of its own so that its peak
// memory is its own.
//
//   formpreview_bench pages N [same|rising]
//     A preview of N pages, one text record each: "same" puts every record
//     at the same place below the bottom of the paper (a page each where a
//     page break draws every later record at its own position), "rising"
//     puts each a page below the one before (a page each where a page break
//     moves the later records up with it). Printed: the time the
//     end command holds the thread, the memory the preview adds (resident
//     and peak) beside the bytes of one page image at the preview's size
//     (the peer), and the time to show the middle and the last page.
//   formpreview_bench pictures
//     50 records naming one 8000 x 4000 PNG, printed (FCPRT) and previewed
//     (FCON), and 1,000 records naming one 2000 x 1500 PNG, printed: the
//     longest time the thread is held, the time until the form is out, and
//     the CPU time, beside one plain decode of the same file (the peer).
//   formpreview_bench cycling print|preview|previewprint|end [R] [P] [D] [rgb|palette]
//     R records (20) cycling P different 8000 x 4000 PNGs (4): "rgb" (the
//     default) true-colour pictures of 128 MB decoded, more than the
//     pictures kept at once; "palette" 8-bit palette pictures of 32 MB
//     decoded (about 0.2 MB on disk), which fit the pictures kept
//     together, and one TEXT record before them. Printed straight away
//     (FCPRT), previewed (FCON), or previewed and then printed with the
//     preview's Print button ("previewprint", counted from the click):
//     the longest time the thread is held,
//     the time until the form is out, the CPU time of the whole process
//     and of the user-interface thread alone, and the peak memory; "end":
//     the program ends D ms (3000) after the form was printed, while it
//     is being drawn, and the time from the end's request to its finish.
#include "formprint/clsFormSpool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
using zel::formprint::clsFormSpool;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key) + 1);
    return -1;
}

// The CPU time of the process, or of the calling thread alone.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class QuietNotifier : public zel::notify::Notifier {
public:
    void show(const zel::notify::Notice& notice) override {
        std::fprintf(stderr, "notice: %s\n", notice.text().c_str());
    }
};

// A print service that names its default printer at once, with no
// margins, and takes no jobs.
class BenchPrinters : public zel::platform::PrintSpooler {
public:
    zel::platform::SpoolResult printRawFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    zel::platform::SpoolResult printPdfFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    std::string defaultPrinterName() override { return "bench"; }
};

// The printer dialog of the preview's Print button, answered at once.
class BenchChooser : public zel::printchooser::IPrinterChooser {
public:
    void choose(QWidget*, Answer answer) override { answer(std::string("bench")); }
    void close() override {}
};

// Test services: printed forms go to PDFs in the folder, never to a print
// service; the print worker's answers come at once, and so does the
// printer dialog's; the preview's refresh timer is the real one.
struct Bench {
    explicit Bench(const std::string& folder) {
        zel::formprint::FormServices s;
        s.notifier = std::make_shared<QuietNotifier>();
        s.libraryFolder = ZEL_FORMPRINT_DIR; // the background picture
        s.queue = zel::platform::PrintQueue::immediate(std::make_shared<BenchPrinters>());
        s.chooser = std::make_shared<BenchChooser>();
        s.openPrinter = [this, folder](const zel::platform::PrinterSetup& printer,
                                       const zel::formprint::PaperRequest&) {
            zel::formprint::OpenedPrinter o;
            o.target = zel::draw::DrawTarget::pdf(
                QString::fromStdString(folder + "/printed" + std::to_string(++printed) + ".pdf"));
            o.printer = printer.printer;
            return o;
        };
        plugin = zel::makeObject<clsFormSpool>(s);
    }
    // One form through the plug-in: start command (1 preview, 3 print),
    // the bytes, and the end command; the time the end command took.
    double form(int16_t start, const std::string& bytes) {
        int32_t result = 0;
        plugin->EscTreeProcess(start, nullptr, &result);
        for (char c : bytes)
            plugin->ReceiveData(uint8_t(c));
        const auto t0 = Clock::now();
        plugin->EscTreeProcess(2, nullptr, &result);
        return ms(t0, Clock::now());
    }
    // Runs the event loop until done() holds, asked every 5 ms by a timer;
    // the longest the loop was held (the latest tick, less its interval).
    // The loop sleeps while nothing is due, so that the thread's CPU time
    // is the work done on it.
    double runUntil(const std::function<bool()>& done, int limitMs = 120000) {
        constexpr int kTickMs = 5;
        double longest = 0;
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(kTickMs);
        tick.setTimerType(Qt::PreciseTimer);
        auto last = Clock::now();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, ms(last, now) - kTickMs);
            last = now;
            if (done() || t.elapsed() >= limitMs)
                loop.quit();
        });
        tick.start();
        if (!done())
            loop.exec();
        return longest;
    }
    int printed = 0;
    zel::ZelPtr<clsFormSpool> plugin;
};

std::string record(const std::string& text) {
    std::string r = text;
    for (char& c : r)
        if (c == '|')
            c = '\x1d';
    return r + "\r\n";
}

int pagesCase(int pages, bool rising) {
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    Bench b(dir.path().toStdString());
    // 15552 twips (10.8 inches) is past the last line of letter paper.
    std::string bytes;
    for (int i = 0; i < pages; ++i)
        bytes += record("TEXT|in:1|" + std::to_string(int64_t(rising ? i + 1 : 1) * 15552) +
                        "|||||Line " + std::to_string(i + 1));
    const long rss0 = statusKb("VmRSS");
    const double end = b.form(1, bytes);
    zel::formprint::PVForm* w = b.plugin->output().window();
    if (!w) {
        std::printf("no preview window\n");
        return 1;
    }
    b.runUntil([] { return false; }, 700); // the redraw after the window was shown
    const long rss1 = statusKb("VmRSS");
    const long peak = statusKb("VmHWM");
    const int shown = w->pageCount();
    // The peer: one page image of the preview's size.
    const double pageMb = double(w->width()) * w->height() * 4 / (1 << 20);
    auto t = Clock::now();
    while (w->currentPage() < shown / 2)
        w->cmdNext_Click();
    const double toMiddle = ms(t, Clock::now());
    t = Clock::now();
    w->cmdNext_Click();
    const double oneStep = ms(t, Clock::now());
    const long rss2 = statusKb("VmRSS");
    std::printf("Preview of %d one-record pages (%zu bytes from the host): %d pages\n", pages,
                bytes.size(), shown);
    std::printf("   end command held the thread  %9.1f ms\n", end);
    std::printf("   memory added                 %9.1f MB resident, peak %.1f MB"
                " (%.1f page images of %.2f MB)\n",
                (rss1 - rss0) / 1024.0, (peak - rss0) / 1024.0, (rss1 - rss0) / 1024.0 / pageMb,
                pageMb);
    std::printf("   stepping to page %d           %9.1f ms (%d steps), one more step %.1f ms\n",
                w->currentPage() - 1, toMiddle, shown / 2 - 1, oneStep);
    std::printf("   memory after stepping        %9.1f MB resident\n", (rss2 - rss0) / 1024.0);
    b.plugin->OnClose();
    b.plugin->DestroyClass();
    return 0;
}

// A picture of w x h pixels that does not compress to nothing.
std::string makePng(const QString& path, int w, int h, QColor middle = Qt::yellow) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::red);
    g.setColorAt(0.5, middle);
    g.setColorAt(1, Qt::blue);
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 200; ++i)
        p.drawLine(i * w / 200, 0, w - i * w / 200, h);
    p.end();
    img.save(path, "PNG");
    return path.toStdString();
}

// An 8-bit palette picture of w x h pixels in broad bands of 256 colours:
// a quarter of a true-colour picture's memory, and little on disk.
std::string makePalettePng(const QString& path, int w, int h, int hue) {
    QImage img(w, h, QImage::Format_Indexed8);
    QVector<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(QColor::fromHsv((hue + i) % 360, 255, 64 + i * 3 / 4).rgb());
    img.setColorTable(colours);
    for (int y = 0; y < h; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar((x / 64 + y / 48) & 255);
    }
    img.save(path, "PNG");
    return path.toStdString();
}

struct PictureRun {
    double endCommand = 0; // the end command's own time
    double longest = 0;    // the longest event-loop pass after it
    double out = 0;        // until the form is printed or its page shown
    double cpu = 0;
    double uiCpu = 0; // of the user-interface thread alone
};

PictureRun pictureForm(Bench& b, int16_t start, const std::string& bytes) {
    PictureRun r;
    const double cpu0 = cpuSeconds();
    const double uiCpu0 = cpuSeconds(RUSAGE_THREAD);
    const auto t0 = Clock::now();
    const int printedBefore = b.printed;
    r.endCommand = b.form(start, bytes);
    // Printed: the PDF is written; previewed: every picture of the page is
    // drawn (nothing is left waiting).
    auto done = [&] {
        if (start == 3)
            return b.printed > printedBefore && b.plugin->output().idle();
        return b.plugin->output().idle();
    };
    r.longest = b.runUntil(done);
    r.out = ms(t0, Clock::now());
    r.cpu = cpuSeconds() - cpu0;
    r.uiCpu = cpuSeconds(RUSAGE_THREAD) - uiCpu0;
    return r;
}

// The form previewed, then printed with the preview's Print button: the
// same figures, from the click (the click's own time for the end
// command's).
PictureRun previewPrint(Bench& b, const std::string& bytes) {
    b.form(1, bytes);
    b.runUntil([&] { return b.plugin->output().idle(); });
    PictureRun r;
    const double cpu0 = cpuSeconds();
    const double uiCpu0 = cpuSeconds(RUSAGE_THREAD);
    const int printedBefore = b.printed;
    const auto t0 = Clock::now();
    if (zel::formprint::PVForm* w = b.plugin->output().window())
        w->cmdPrint_Click();
    r.endCommand = ms(t0, Clock::now());
    r.longest = b.runUntil([&] { return b.printed > printedBefore && b.plugin->output().idle(); });
    r.out = ms(t0, Clock::now());
    r.cpu = cpuSeconds() - cpu0;
    r.uiCpu = cpuSeconds(RUSAGE_THREAD) - uiCpu0;
    return r;
}

void show(const char* what, const PictureRun& r, double peer) {
    std::printf("   %-34s end command %8.1f ms, longest pass %8.1f ms, out after %8.1f ms,"
                " CPU %6.2f s (%.1f decodes' worth)\n",
                what, r.endCommand, r.longest, r.out, r.cpu, r.out / peer);
}

// Temporary files and the home folder go into dir, so that the host's drive
// C: is dir/home/corvane/C; that folder, made.
std::string driveCIn(const QTemporaryDir& dir) {
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const std::string home = dir.path().toStdString() + "/home";
    qputenv("HOME", QByteArray::fromStdString(home));
    const std::string pics = home + "/corvane/C";
    QDir().mkpath(QString::fromStdString(pics));
    return pics;
}

int picturesCase() {
    QTemporaryDir dir;
    const std::string pics = driveCIn(dir);
    makePng(QString::fromStdString(pics + "/big.png"), 8000, 4000);
    makePng(QString::fromStdString(pics + "/mid.png"), 2000, 1500);
    auto decode = [](const std::string& path) {
        const auto t = Clock::now();
        QImageReader reader(QString::fromStdString(path));
        const QImage img = reader.read();
        (void)img;
        return ms(t, Clock::now());
    };
    const double bigPeer = decode(pics + "/big.png");
    const double midPeer = decode(pics + "/mid.png");
    std::printf("One plain decode: 8000 x 4000 PNG %.1f ms, 2000 x 1500 PNG %.1f ms\n", bigPeer,
                midPeer);

    std::string big, mid;
    for (int i = 0; i < 50; ++i)
        big += record("BMP|C:\\big.png|in:1|in:" + std::to_string(1 + i % 8) + "|in:2|in:1");
    for (int i = 0; i < 1000; ++i)
        mid += record("BMP|C:\\mid.png|in:1|in:" + std::to_string(1 + i % 8) + "|in:2|in:1");
    {
        Bench b(dir.path().toStdString());
        std::printf("50 records naming one 8000 x 4000 PNG\n");
        show("printed (FCPRT)", pictureForm(b, 3, big), bigPeer);
        show("previewed (FCON)", pictureForm(b, 1, big), bigPeer);
        b.plugin->OnClose();
        b.plugin->DestroyClass();
    }
    {
        Bench b(dir.path().toStdString());
        std::printf("1,000 records naming one 2000 x 1500 PNG\n");
        show("printed (FCPRT)", pictureForm(b, 3, mid), midPeer);
        b.plugin->OnClose();
        b.plugin->DestroyClass();
    }
    return 0;
}

int cyclingCase(const std::string& mode, int records, int pictures, int endAfterMs, bool palette) {
    QTemporaryDir dir;
    const std::string pics = driveCIn(dir);
    for (int k = 0; k < pictures; ++k) {
        const QString file = QString::fromStdString(pics + "/big" + std::to_string(k) + ".png");
        if (palette)
            makePalettePng(file, 8000, 4000, k * 360 / pictures);
        else
            makePng(file, 8000, 4000, QColor::fromHsv(k * 360 / pictures, 255, 255));
    }
    std::string bytes;
    if (palette)
        bytes += record("TEXT|in:1|in:0.5|||||Palette pictures");
    for (int i = 0; i < records; ++i)
        bytes += record("BMP|C:\\big" + std::to_string(i % pictures) +
                        ".png|in:1|in:" + std::to_string(1 + i % 8) + "|in:2|in:1");
    const long rss0 = statusKb("VmRSS");
    Bench b(dir.path().toStdString());
    std::printf("%d records cycling %d different 8000 x 4000 %s PNGs, %s\n", records, pictures,
                palette ? "8-bit palette" : "RGB", mode.c_str());
    if (mode == "end") {
        // The end comes through the event loop, as a signal's does.
        Clock::time_point asked, ended;
        bool over = false;
        QTimer::singleShot(endAfterMs, [&] {
            asked = Clock::now();
            b.plugin->DestroyClass();
            b.plugin = nullptr;
            ended = Clock::now();
            over = true;
        });
        const double end = b.form(3, bytes);
        const auto t0 = Clock::now();
        b.runUntil([&] { return over; });
        std::printf("   end command %.1f ms; the end, due %d ms after it, began %.1f ms late"
                    " and took %.1f ms\n",
                    end, endAfterMs, ms(t0, asked) - endAfterMs, ms(asked, ended));
        return 0;
    }
    const PictureRun r = mode == "previewprint" ? previewPrint(b, bytes)
                                                : pictureForm(b, mode == "preview" ? 1 : 3, bytes);
    std::printf("   end command %8.1f ms, longest pass %8.1f ms, out after %8.1f ms, CPU %6.2f s"
                " (user-interface thread %6.2f s), peak memory added %.0f MB\n",
                r.endCommand, r.longest, r.out, r.cpu, r.uiCpu,
                (statusKb("VmHWM") - rss0) / 1024.0);
    const auto t = Clock::now();
    b.plugin->OnClose();
    b.plugin->DestroyClass();
    b.plugin = nullptr;
    std::printf("   the end took %.1f ms\n", ms(t, Clock::now()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "pages";
    if (what == "pages")
        return pagesCase(argc > 2 ? std::atoi(argv[2]) : 1000,
                         argc > 3 && std::string(argv[3]) == "rising");
    if (what == "pictures")
        return picturesCase();
    if (what == "cycling" && argc > 2)
        return cyclingCase(argv[2], argc > 3 ? std::atoi(argv[3]) : 20,
                           argc > 4 ? std::max(1, std::atoi(argv[4])) : 4,
                           argc > 5 ? std::atoi(argv[5]) : 3000,
                           argc > 6 && std::string(argv[6]) == "palette");
    std::fprintf(stderr, "usage: formpreview_bench pages N [same|rising] | pictures"
                         " | cycling print|preview|previewprint|end [R] [P] [D] [rgb|palette]\n");
    return 2;
}
