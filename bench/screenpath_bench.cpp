// The whole path from host bytes to the terminal's screen, beside libvterm
// on the same screen work in the same run.
//
// Five workloads, each generated from a fixed seed:
//   text     lines of 1 to 79 characters and CR LF (scrolls every line)
//   rows     80-column rows, the cursor sent home every 24 rows
//   csi      a mix of short sequences with a few characters between them
//            (reset and home, a five-code attribute list, a colour pair,
//            a dim code, cursor up and down with a line erase, a column
//            move and 101 letters)
//   app      a full-screen application: cursor address, colour pair, a
//            word, attributes reset, now and then an erase to the end of
//            the line
//   colour   a colour pair before every character, CR LF every 80
//
// libvterm is given the xterm form of the same operations (its own codes
// for italic, 256-colour and true colour, underline colour, CNL, HPA and
// REP) on an 80x24 screen with callbacks that only count, damage merged by
// scroll and flushed after each chunk. This terminal is measured three
// ways on an 80x24 screen:
//   model    the screen model alone: the same operations called straight
//            on it (their generation included), damage taken per chunk
//   path     the program's session with zelcltterm.so as plug-in 1, fed
//            chunk by chunk as the TCP transport feeds it, the event loop
//            not turning (the window does not draw)
//   paced    the same with the event loop turning after every chunk, so
//            that the window draws what changed once per display frame
// Ratios are libvterm's time over ours for the same operations (above 1:
// faster than libvterm). Every figure is the median of the rounds; each
// round runs every measurement of a workload in turn. Allocations are
// counted through operator new, in the plug-in library too.
//
// Then hostile input on the same session (manual clock): unterminated
// attribute prefixes with the add-in query behind them (how long the answer
// waits), and megabytes of them (CPU time until the answer or the end).
//
// Usage: screenpath_bench [--mib N] [--rounds N] [--only WORKLOAD[,MEASURE]]
//                         [--no-hostile] [--cpu] [--chunk BYTES]
// --cpu times by the thread's CPU time instead of the wall clock.
// --chunk sets the bytes per socket read (4096 by default).
// Under callgrind: --only app,path --rounds 1 with --collect-atstart=no
// counts the instructions of the fed bytes alone.
#include "host/core/Session.h"
#include "platform/pluginloader/PluginLoader.h"
#include "testsupport/ManualClock.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "terminal/ScreenModel.h"

#ifdef ZEL_HAVE_VTERM
#include <vterm.h>
#endif

// ------------------------------------------------------ allocation counting

static std::atomic<unsigned long long> g_news{0};

static void* counted(size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
static void* countedAligned(size_t n, std::align_val_t a) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    const size_t al = static_cast<size_t>(a);
    if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al))
        return p;
    throw std::bad_alloc();
}
void* operator new(size_t n) {
    return counted(n);
}
void* operator new[](size_t n) {
    return counted(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) {
    return countedAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a) {
    return countedAligned(n, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
// The bytes of one socket read (--chunk): 4096 by default, the least the
// client's socket asks for in one read; it asks for up to its receive
// buffer's size, so under a steady stream a read may bring more. The event
// loop turns once per read.
size_t g_chunk = 4096;
constexpr int kRows = 24;
constexpr int kCols = 80;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Printable text the workloads take their characters from.
const std::string& textPool() {
    static const std::string pool = [] {
        std::string s;
        Rng r(7);
        for (int i = 0; i < 4096; ++i)
            s += static_cast<char>(r.below(4) == 0 ? ' '
                                                   : 'a' + r.below(26) - (r.below(3) ? 0 : 32));
        return s;
    }();
    return pool;
}

// ------------------------------------------------------------- workloads

enum Workload { kText, kRowsWl, kCsi, kApp, kColour, kWorkloads };
const char* const kWorkloadNames[] = {"text", "rows", "csi", "app", "colour"};
const char* const kWorkloadTitles[] = {
    "text lines of 1-79 characters + CR LF", "80-column rows, cursor home every 24 rows",
    "CSI codes with few characters",         "full-screen application",
    "a colour pair before every character",
};

// Where the generated operations go: bytes in both forms, or calls on a
// screen model. Each operation has this terminal's form and libvterm's.
struct Out {
    virtual ~Out() = default;
    virtual size_t size() const = 0; // bytes of this terminal's form so far
    virtual void text(const char* p, size_t n) = 0;
    virtual void ctl(char c) = 0; // CR or LF
    virtual void home() = 0;
    virtual void cup(int row, int col) = 0; // 1-based
    // An attribute list of this terminal and the xterm text of the same.
    virtual void sgr(std::initializer_list<int> codes, const char* xterm) = 0;
    virtual void el() = 0;       // erase to the end of the line
    virtual void el2() = 0;      // erase the whole line
    virtual void up(int n) = 0;  // cursor up
    virtual void cnl(int n) = 0; // cursor down n, column 0
    virtual void hpa(int col) = 0;
    virtual void rep(char c, int times) = 0; // c, repeated times more
};

void generate(Workload w, size_t bytes, Out& out) {
    Rng rng(0x5EED0000u + static_cast<uint64_t>(w));
    const std::string& pool = textPool();
    size_t at = 0;
    auto take = [&](int n) {
        if (at + static_cast<size_t>(n) > pool.size())
            at = 0;
        out.text(pool.data() + at, static_cast<size_t>(n));
        at += static_cast<size_t>(n) * 7 % 61 + 1;
    };
    while (out.size() < bytes) {
        switch (w) {
        case kText:
            take(1 + rng.below(79));
            out.ctl('\r');
            out.ctl('\n');
            break;
        case kRowsWl:
            for (int r = 0; r < kRows; ++r)
                take(kCols);
            out.home();
            break;
        case kCsi:
            out.sgr({0}, "\x1b[m");
            out.home();
            out.sgr({1, 2, 5, 4, 31}, "\x1b[1;2;3;4;31m");
            take(1 + rng.below(8));
            out.sgr({34, 47}, "\x1b[38;5;24;48;2;125;136;147m");
            take(1 + rng.below(8));
            out.sgr({2}, "\x1b[58;5;89m");
            take(1 + rng.below(8));
            out.up(10);
            out.cnl(3);
            out.el2();
            take(1 + rng.below(8));
            out.sgr({37}, "\x1b[39m");
            out.hpa(10);
            out.rep('a', 100);
            take(1 + rng.below(8));
            break;
        case kApp: {
            out.cup(1 + rng.below(kRows), 1 + rng.below(kCols - 12));
            const int f = rng.below(8), b = rng.below(8);
            char x[16];
            std::snprintf(x, sizeof x, "\x1b[3%d;4%dm", f, b);
            out.sgr({30 + f, 40 + b}, x);
            take(3 + rng.below(10));
            out.sgr({0}, "\x1b[0m");
            if (rng.below(8) == 0)
                out.el();
            break;
        }
        case kColour:
            for (int c = 0; c < kCols; ++c) {
                const int f = rng.below(8), b = rng.below(8);
                char x[16];
                std::snprintf(x, sizeof x, "\x1b[3%d;4%dm", f, b);
                out.sgr({30 + f, 40 + b}, x);
                take(1);
            }
            out.ctl('\r');
            out.ctl('\n');
            break;
        default:
            return;
        }
    }
}

// Both byte forms.
struct BytesOut : Out {
    std::string ours, xterm;
    bool vtermRep = true; // libvterm takes REP; otherwise the letters themselves
    size_t size() const override { return ours.size(); }
    void both(const char* s) {
        ours += s;
        xterm += s;
    }
    void text(const char* p, size_t n) override {
        ours.append(p, n);
        xterm.append(p, n);
    }
    void ctl(char c) override {
        ours += c;
        xterm += c;
    }
    void home() override { both("\x1b[H"); }
    void cup(int row, int col) override {
        char b[24];
        std::snprintf(b, sizeof b, "\x1b[%d;%dH", row, col);
        both(b);
    }
    void sgr(std::initializer_list<int> codes, const char* x) override {
        ours += "\x1b[";
        bool first = true;
        for (int c : codes) {
            if (!first)
                ours += ';';
            ours += std::to_string(c);
            first = false;
        }
        ours += 'm';
        xterm += x;
    }
    void el() override { both("\x1b[K"); }
    void el2() override { both("\x1b[2K"); }
    void up(int n) override {
        const std::string s = "\x1b[" + std::to_string(n) + "A";
        both(s.c_str());
    }
    void cnl(int n) override {
        ours += "\x1b[" + std::to_string(n) + "B\r";
        xterm += "\x1b[" + std::to_string(n) + "E";
    }
    void hpa(int col) override {
        ours += "\r\x1b[" + std::to_string(col - 1) + "C";
        xterm += "\x1b[" + std::to_string(col) + "`";
    }
    void rep(char c, int times) override {
        ours.append(static_cast<size_t>(times) + 1, c);
        if (vtermRep) {
            xterm += c;
            xterm += "\x1b[" + std::to_string(times) + "b";
        } else {
            xterm.append(static_cast<size_t>(times) + 1, c);
        }
    }
};

// Straight onto a screen model; the damage is taken every chunk's worth of
// bytes of this terminal's form.
struct ModelOut : Out {
    zel::term::ScreenModel& m;
    zel::term::ScreenDamage damage;
    size_t bytes = 0, nextTake = g_chunk;
    explicit ModelOut(zel::term::ScreenModel& model) : m(model) {}
    size_t size() const override { return bytes; }
    void count(size_t n) {
        bytes += n;
        if (bytes >= nextTake) {
            m.TakeDamage(damage);
            nextTake += g_chunk;
        }
    }
    void text(const char* p, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            m.WriteTerm(static_cast<uint8_t>(p[i]));
        count(n);
    }
    void ctl(char c) override {
        m.WriteTerm(static_cast<uint8_t>(c));
        count(1);
    }
    void home() override {
        m.SetCursor(0, 0);
        count(3);
    }
    void cup(int row, int col) override {
        m.SetCursor(col - 1, row - 1);
        count(8);
    }
    void sgr(std::initializer_list<int> codes, const char*) override {
        for (int c : codes)
            m.term_setattr(static_cast<uint8_t>(c));
        count(3 + 3 * codes.size());
    }
    void el() override {
        m.ClearEndOfLine();
        count(3);
    }
    void el2() override {
        m.ClearLine();
        count(4);
    }
    void up(int n) override {
        m.SetCursorY(m.CursorY() - n);
        count(5);
    }
    void cnl(int n) override {
        m.SetCursorY(m.CursorY() + n);
        m.WriteTerm('\r');
        count(5);
    }
    void hpa(int col) override {
        m.WriteTerm('\r');
        m.SetCursorX(m.CursorX() + col - 1);
        count(5);
    }
    void rep(char c, int times) override {
        for (int i = 0; i <= times; ++i)
            m.WriteTerm(static_cast<uint8_t>(c));
        count(static_cast<size_t>(times) + 1);
    }
};

// ------------------------------------------------------------- libvterm

#ifdef ZEL_HAVE_VTERM
struct VtCounts {
    unsigned long long damage = 0, moves = 0, cursor = 0, other = 0;
};

int vtDamage(VTermRect, void* u) {
    ++static_cast<VtCounts*>(u)->damage;
    return 1;
}
int vtMoverect(VTermRect, VTermRect, void* u) {
    ++static_cast<VtCounts*>(u)->moves;
    return 1;
}
int vtMovecursor(VTermPos, VTermPos, int, void* u) {
    ++static_cast<VtCounts*>(u)->cursor;
    return 1;
}
int vtProp(VTermProp, VTermValue*, void* u) {
    ++static_cast<VtCounts*>(u)->other;
    return 1;
}
int vtBell(void* u) {
    ++static_cast<VtCounts*>(u)->other;
    return 1;
}
int vtPush(int, const VTermScreenCell*, void* u) {
    ++static_cast<VtCounts*>(u)->other;
    return 1;
}

const VTermScreenCallbacks kVtCallbacks = {vtDamage, vtMoverect, vtMovecursor, vtProp,
                                           vtBell,   nullptr,    vtPush,       nullptr};

VTerm* newVterm(VtCounts& counts) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &kVtCallbacks, &counts);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
    return vt;
}

// Whether this libvterm repeats a character on REP.
bool vtermHasRep() {
    VtCounts c;
    VTerm* vt = newVterm(c);
    vterm_input_write(vt, "a\x1b[3b", 5);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    vterm_free(vt);
    return pos.col == 4;
}
#endif

// ------------------------------------------------------------- measuring

struct Run {
    double seconds = 0;
    unsigned long long news = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void processEvents() {
    QApplication::processEvents();
}

// Where zelcltterm.so is loaded from: ZEL_PLUGIN_DIR when set (to measure
// a kept copy of another build beside this one), else this build's folder.
std::string pluginFolder() {
    const char* dir = std::getenv("ZEL_PLUGIN_DIR");
    return dir && *dir ? dir : ZEL_BENCH_BIN_DIR;
}

// The program's session with the terminal plug-in library as plug-in 1.
class SessionRig {
public:
    explicit SessionRig(zel::Clock& clock) : loader_(pluginFolder()) {
        ini_ = dir_.filePath("term.ini").toStdString();
        std::FILE* f = std::fopen(ini_.c_str(), "w");
        std::fputs("[AddIn]\n1=zelcltterm.clsTerminal\n[Bench]\nConnectType=0\n", f);
        std::fclose(f);
        session_ = std::make_unique<zel::Session>(
            clock, [this](const std::string& id) { return loader_.createPlugin(id); });
        session_->start("Bench", ini_);
        if (session_->plugins().count() != 1)
            std::fprintf(stderr, "zelcltterm did not load from %s\n", pluginFolder().c_str());
        session_->setTransport(&wire_);
        session_->setConnected(true);
        session_->forEachPlugin([](zel::IClientMain& p) { p.OnConnection(); });
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (std::strcmp(w->metaObject()->className(), "zel::term::frmTerm") == 0) {
                w->setWindowState(Qt::WindowNoState);
                w->resize(1024, 768);
            }
        }
        feed("\x1b\x08SIZE 80,24\r", true);
        settle();
    }
    ~SessionRig() {
        session_->shutdown();
        settle();
    }

    // Chunk by chunk as the TCP transport feeds it.
    void feed(std::string_view bytes, bool paced) {
        for (size_t i = 0; i < bytes.size(); i += g_chunk) {
            const std::string_view chunk = bytes.substr(i, g_chunk);
            session_->setReceiving(true);
            session_->receiveTermBytes(chunk);
            session_->setReceiving(false);
            if (paced)
                processEvents();
        }
    }
    // Lets the window draw what is left and forgets what was sent.
    void settle() {
        const auto end = Clock::now() + std::chrono::milliseconds(40);
        while (Clock::now() < end)
            processEvents();
        wire_.sent.clear();
    }
    zel::Session& session() { return *session_; }
    bool answered() const {
        for (const std::string& s : wire_.sent)
            if (s.find("ZEL CLIENT") != std::string::npos)
                return true;
        return false;
    }

private:
    struct Wire : zel::ITransportSink {
        std::vector<std::string> sent;
        bool connected() const override { return true; }
        void sendData(std::string_view b) override { sent.emplace_back(b); }
        void sendBreak() override {}
    };
    QTemporaryDir dir_;
    std::string ini_;
    zel::PluginLoader loader_;
    Wire wire_;
    std::unique_ptr<zel::Session> session_;
};

enum Measure { kVterm, kModel, kPath, kPaced, kMeasures };
const char* const kMeasureNames[] = {"libvterm", "model", "path", "paced"};

// With --cpu, the time is the CPU time of this thread (which runs the
// event loop and the drawing too) rather than the time on the wall: on a
// machine shared with other work, time spent waiting for a core then
// counts for no one.
bool g_cpuTime = false;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <class F> Run timed(F&& body) {
    const unsigned long long n0 = g_news.load();
    CALLGRIND_TOGGLE_COLLECT;
    const double c0 = g_cpuTime ? threadCpuSeconds() : 0;
    const auto t0 = Clock::now();
    body();
    const auto t1 = Clock::now();
    const double c1 = g_cpuTime ? threadCpuSeconds() : 0;
    CALLGRIND_TOGGLE_COLLECT;
    const double seconds = g_cpuTime ? c1 - c0 : std::chrono::duration<double>(t1 - t0).count();
    return {seconds, g_news.load() - n0};
}

Run measure(Measure m, Workload w, const BytesOut& bytes, size_t size, SessionRig& rig) {
    switch (m) {
    case kVterm: {
#ifdef ZEL_HAVE_VTERM
        VtCounts counts;
        VTerm* vt = newVterm(counts);
        VTermScreen* screen = vterm_obtain_screen(vt);
        const std::string& s = bytes.xterm;
        Run r = timed([&] {
            for (size_t i = 0; i < s.size(); i += g_chunk) {
                vterm_input_write(vt, s.data() + i, std::min(g_chunk, s.size() - i));
                vterm_screen_flush_damage(screen);
            }
        });
        vterm_free(vt);
        return r;
#else
        return {};
#endif
    }
    case kModel: {
        zel::term::ScreenModel model;
        model.InitScreen();
        model.ScreenSize(kCols, kRows);
        ModelOut out(model);
        return timed([&] { generate(w, size, out); });
    }
    case kPath:
    case kPaced: {
        Run r = timed([&] { rig.feed(bytes.ours, m == kPaced); });
        rig.settle();
        return r;
    }
    default:
        return {};
    }
}

struct Options {
    size_t mib = 64;
    int rounds = 5;
    int onlyWorkload = -1;
    int onlyMeasure = -1;
    bool hostile = true;
};

int indexOf(const char* const* names, int n, const std::string& s) {
    for (int i = 0; i < n; ++i)
        if (s == names[i])
            return i;
    return -1;
}

void throughput(const Options& o, SessionRig& rig) {
    const size_t size = o.mib << 20;
#ifdef ZEL_HAVE_VTERM
    const bool rep = vtermHasRep();
    std::printf("libvterm %s REP\n", rep ? "takes" : "does not take (given the letters)");
#else
    const bool rep = false;
    std::printf("libvterm not found: no comparison\n");
#endif
    std::printf("%zu MiB per workload, %zu-byte chunks, %dx%d, median of %d alternating rounds\n",
                o.mib, g_chunk, kCols, kRows, o.rounds);
    std::printf("%-42s %9s | %9s %6s | %9s %6s | %9s %6s | %s\n", "workload", "libvterm", "model",
                "ratio", "path", "ratio", "paced", "ratio", "allocations per MiB (path, paced)");
    for (int w = 0; w < kWorkloads; ++w) {
        if (o.onlyWorkload >= 0 && w != o.onlyWorkload)
            continue;
        BytesOut bytes;
        bytes.vtermRep = rep;
        generate(static_cast<Workload>(w), size, bytes);
        std::vector<double> secs[kMeasures];
        std::vector<double> news[kMeasures];
        for (int round = 0; round < o.rounds; ++round) {
            for (int m = 0; m < kMeasures; ++m) {
                if (o.onlyMeasure >= 0 && m != o.onlyMeasure)
                    continue;
                const Run r =
                    measure(static_cast<Measure>(m), static_cast<Workload>(w), bytes, size, rig);
                secs[m].push_back(r.seconds);
                news[m].push_back(static_cast<double>(r.news));
            }
        }
        const double mib = static_cast<double>(bytes.ours.size()) / 1048576.0;
        const double vt = median(secs[kVterm]);
        auto rate = [&](int m) {
            const double s = median(secs[m]);
            return s > 0 ? mib / s : 0.0;
        };
        auto ratio = [&](int m) {
            const double s = median(secs[m]);
            return s > 0 && vt > 0 ? vt / s : 0.0;
        };
        std::printf("%-42s %9.1f | %9.1f %5.2fx | %9.1f %5.2fx | %9.1f %5.2fx | %.1f, %.1f\n",
                    kWorkloadTitles[w],
                    vt > 0 ? static_cast<double>(bytes.xterm.size()) / 1048576.0 / vt : 0.0,
                    rate(kModel), ratio(kModel), rate(kPath), ratio(kPath), rate(kPaced),
                    ratio(kPaced), median(news[kPath]) / mib, median(news[kPaced]) / mib);
        std::fflush(stdout);
    }
    std::printf("(MiB/s of each one's own bytes%s; ratio = libvterm's time / ours)\n",
                g_cpuTime ? " per second of CPU time" : "");
}

// ---------------------------------------------------------------- hostile

// A session on a manual clock: the receive timer ticks as time is moved on.
struct HostileRig {
    zeltest::ManualClock clock;
    SessionRig rig{clock};
};

const char* const kQuery = "\x1fzeladdin\x1f";

std::string repeated(const std::string& unit, size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes)
        s += unit;
    return s;
}

// Prefixes that open an {X} run and never end it, the query behind them:
// how long the answer waits (the receive timer ticks every second; the
// bytes come half a second before a tick) and the CPU time it costs.
void stall(const char* what, const std::string& prefix, size_t count) {
    HostileRig h;
    h.clock.advance(500);
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += prefix;
    s += kQuery;
    const double c0 = cpuSeconds();
    h.rig.feed(s, false);
    int seconds = 0;
    while (!h.rig.answered() && cpuSeconds() - c0 < 120) {
        h.clock.advance(1000);
        ++seconds;
    }
    const double cpu = cpuSeconds() - c0;
    if (h.rig.answered() && seconds == 0)
        std::printf("  %-50s answer at once, %8.3f s CPU\n", what, cpu);
    else if (h.rig.answered())
        std::printf("  %-50s answer after %8.1f s of time-outs, %8.3f s CPU\n", what, seconds - 0.5,
                    cpu);
    else
        std::printf("  %-50s no answer after %d s of time-outs (gave up at %.0f s CPU)\n", what,
                    seconds, cpu);
    std::fflush(stdout);
}

// Megabytes of one prefix and then a tail: the CPU time of the bytes and,
// when the tail is the query, whether it was answered without a time-out.
void flood(const char* what, const std::string& prefix, size_t bytes, const std::string& tail,
           double timeLimit) {
    HostileRig h;
    const std::string s = repeated(prefix, bytes) + tail;
    const double c0 = cpuSeconds();
    const auto t0 = Clock::now();
    size_t fed = 0;
    for (; fed < s.size(); fed += 1 << 16) {
        h.rig.feed(std::string_view(s).substr(fed, 1 << 16), false);
        if (std::chrono::duration<double>(Clock::now() - t0).count() > timeLimit)
            break;
    }
    const double cpu = cpuSeconds() - c0;
    if (fed < s.size()) {
        std::printf("  %-50s gave up after %.0f s: %.2f of %.2f MiB fed\n", what, timeLimit,
                    static_cast<double>(fed) / 1048576.0,
                    static_cast<double>(s.size()) / 1048576.0);
    } else {
        std::printf(
            "  %-50s %8.3f s CPU%s\n", what, cpu,
            tail == kQuery ? (h.rig.answered() ? ", answered at once" : ", not answered yet") : "");
    }
    std::fflush(stdout);
}

void hostile() {
    std::printf("\nHostile input through the session (manual clock)\n");
    stall("1 x ESC[1; then the add-in query", "\x1b[1;", 1);
    stall("20 x ESC[1; then the add-in query", "\x1b[1;", 20);
    stall("20 x US KB then the add-in query", "\x1fKB ", 20);
    stall("1000 x ESC[1; then the add-in query", "\x1b[1;", 1000);
    stall("16000 x ESC[1; (62.5 KiB) then the add-in query", "\x1b[1;", 16000);
    stall("16384 x ESC[1; (64 KiB, the bound) then the query", "\x1b[1;", 16384);
    flood("1 MiB of ESC[1; then m", "\x1b[1;", 1 << 20, "m", 120);
    flood("4 MiB of ESC[1; then the add-in query", "\x1b[1;", 4 << 20, kQuery, 120);
    flood("256 KiB of US KB then US", "\x1fKB ", 256 << 10, "\x1f", 120);
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("FONTCONFIG_FILE").isEmpty())
        qputenv("FONTCONFIG_FILE", ZEL_BENCH_SOURCE_DIR "/testsupport/fonts.conf");
    if (qgetenv("QT_FONT_DPI").isEmpty())
        qputenv("QT_FONT_DPI", "96");
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mib" && i + 1 < argc) {
            o.mib = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--rounds" && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            const std::string v = argv[++i];
            const size_t comma = v.find(',');
            o.onlyWorkload = indexOf(kWorkloadNames, kWorkloads, v.substr(0, comma));
            if (comma != std::string::npos)
                o.onlyMeasure = indexOf(kMeasureNames, kMeasures, v.substr(comma + 1));
        } else if (a == "--no-hostile") {
            o.hostile = false;
        } else if (a == "--cpu") {
            g_cpuTime = true;
        } else if (a == "--chunk" && i + 1 < argc) {
            g_chunk = std::max<size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: screenpath_bench [--mib N] [--rounds N] "
                                 "[--only WORKLOAD[,MEASURE]] [--no-hostile] [--cpu] "
                                 "[--chunk BYTES]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    {
        auto clock = zel::makeQtClock();
        SessionRig rig(*clock);
        throughput(o, rig);
    }
    if (o.hostile && o.onlyWorkload < 0)
        hostile();
    return 0;
}
