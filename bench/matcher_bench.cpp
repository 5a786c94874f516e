// Throughput of the escape matcher and receive path, printed beside
// libvterm's parser on the same bytes in the same run.
//
// The stream is 64 MiB of mixed host output: scrolling text lines, SGR and
// cursor sequences, and some byte-31 commands. The receive path runs with
// the terminal plug-in's 44 patterns and the five built-in commands, and a
// receiver that does nothing.
//
// Usage: matcher_bench [MiB]   (default 64)
#include "host/core/ReceivePath.h"
#include "testsupport/QuietPlugin.h"

#include "host/core/tests/escape_terminal_patterns.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#ifdef ZEL_HAVE_VTERM
#include <vterm.h>
#endif

// ------------------------------------------------------ allocation counting

static unsigned long long g_allocs = 0;

// Each call to this replacement operator new adds one to g_allocs, and each run reports the change
// in g_allocs across its timed part. A request of zero bytes asks malloc for one byte so that a
// usable pointer still comes back. When malloc fails, it throws std::bad_alloc.
void* operator new(size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Storage comes from malloc in the operator new above, so both forms of delete release it with
// free.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form ignores the size and frees the same way as the unsized one.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the stream

struct Rng {
    // Xorshift state with a fixed nonzero seed, so every run builds the same stream. A state of
    // zero would stay zero forever.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    // Returns a value in [0, n) by remainder, so n must not be zero.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Builds about 70 columns of words per line. It clears the screen every 24 lines, places the
// cursor on 1 line in 8, puts SGR before 1 word in 6 and erases to line end on 1 line in 4.
// Byte-31 commands follow 1 line in 200, 500 or 300.
std::string mixedStream(size_t size) {
    static const char* kSgr[] = {"\x1b[0m", "\x1b[1m", "\x1b[7m", "\x1b[0;1;33m", "\x1b[4m"};
    static const char* kWords[] = {"CUSTOMER", "INVOICE", "0001234",  "AMOUNT", "DUE",   "the",
                                   "and",      "ORDER",   "12/04/26", "*****",  "Total", "Page"};
    Rng rng;
    std::string s;
    s.reserve(size + 4096);
    int line = 0;
    while (s.size() < size) {
        if (line % 24 == 0)
            s += "\x1b[H\x1b[2J";
        if (rng.below(8) == 0)
            s += "\x1b[" + std::to_string(1 + rng.below(24)) + ";" +
                 std::to_string(1 + rng.below(80)) + "H";
        int col = 0;
        // Escape bytes are not counted as columns. A line ends at the first word that brings col
        // to 70 or more, for example 69 + 9 for "12/04/26 " gives 78.
        while (col < 70) {
            if (rng.below(6) == 0)
                s += kSgr[rng.below(5)];
            const char* w = kWords[rng.below(12)];
            s += w;
            s += ' ';
            col += static_cast<int>(std::char_traits<char>::length(w)) + 1;
        }
        if (rng.below(4) == 0)
            s += "\x1b[K";
        s += "\r\n";
        if (rng.below(200) == 0)
            s += "\x1fKB http://host/help,Help page\x1f";
        if (rng.below(500) == 0)
            s += "\x1fzelcmdon\x1f";
        if (rng.below(300) == 0)
            s += "\x1fHELPBOX 1 2,3,40,5 " + std::string(400, 'h') + "\x1f";
        ++line;
    }
    // The loop overshoots, so the stream is cut back to exactly `size`. The cut can fall inside an
    // escape or command.
    s.resize(size);
    return s;
}

// Help-box commands whose text runs to `text` bytes: the cost per byte of a
// long {X} run should not depend on its length.
std::string payloadStream(size_t size, size_t text) {
    const std::string one = "\x1fHELPBOX 1 2,3,40,5 " + std::string(text, 'h') + "\x1f";
    std::string s;
    s.reserve(size + one.size());
    // Only whole copies are appended, so every command is complete. The stream can exceed `size`
    // by less than one command, and the reserve covers that.
    while (s.size() < size)
        s += one;
    return s;
}

std::string plainStream(size_t size) {
    std::string s;
    s.reserve(size);
    while (s.size() < size)
        s += "CUSTOMER INVOICE 0001234 AMOUNT DUE the and ORDER 12/04/26 Total Page 1\r\n";
    s.resize(size);
    return s;
}

// ------------------------------------------------------------ our plug-in

class Terminal : public zeltest::QuietPlugin {
public:
    Terminal() : QuietPlugin("TERM", "Terminal Window") {}
    uint64_t bytes = 0, escapes = 0;
    // Counts every byte handed to the plug-in.
    Status ReceiveData(uint8_t) noexcept override {
        ++bytes;
        return kOk;
    }
    Status get_EscTreeCount(int16_t* r) noexcept override {
        *r = static_cast<int16_t>(escfake::kTerminalPatterns.size());
        return kOk;
    }
    // Pattern indices start at 1, so i maps to element i - 1.
    Status get_EscTreeString(int16_t i, std::string* r) noexcept override {
        *r = escfake::kTerminalPatterns[static_cast<size_t>(i - 1)];
        return kOk;
    }
    // Counts each recognised escape and reports a result of 0.
    Status EscTreeProcess(int16_t, EscArgs*, int32_t* r) noexcept override {
        ++escapes;
        *r = 0;
        return kOk;
    }
};

struct Services : ReceiveServices {
    void sendTermData(std::string&) override {}
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    // Uses steady_clock, so the value only grows during a run.
    int64_t monotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }
};

constexpr size_t kChunk = 4096; // a typical socket read

struct Result {
    double mbps;
    unsigned long long allocs;
};

// Gives decimal megabytes per second: 67,108,864 bytes in 0.5 s is about 134.2 MB/s.
double mbps(size_t n, Clock::duration d) {
    return static_cast<double>(n) / 1e6 / std::chrono::duration<double>(d).count();
}

Result runOurs(const std::string& s, uint64_t* escapes) {
    PluginTable table;
    Services svc;
    // The plug-in is added first and its receiver stored in table entry 1 before the trees are
    // built from the plug-in's patterns.
    auto term = makeObject<Terminal>();
    table.add(ZelPtr<IClientMain>(term.get()));
    term->get_ClientReceive(table.at(1).receiver.put());
    ReceivePath path(table, svc);
    path.BuildEscTrees();
    path.ResetEscMatch(true);
    // The first MiB is fed once before timing, and escapes is reset afterwards so only the timed
    // pass is counted.
    path.receiveChunk(s.substr(0, 1 << 20)); // warm the tables up
    term->escapes = 0;
    const unsigned long long a0 = g_allocs;
    const auto t0 = Clock::now();
    // The last chunk can be shorter, because substr clamps at the end of the stream.
    for (size_t i = 0; i < s.size(); i += kChunk)
        path.receiveChunk(std::string_view(s).substr(i, kChunk));
    const auto t1 = Clock::now();
    if (escapes)
        *escapes = term->escapes;
    return {mbps(s.size(), t1 - t0), g_allocs - a0};
}

#ifdef ZEL_HAVE_VTERM
Result runVterm(const std::string& s, bool withScreen) {
    // The parser uses a 25 by 80 grid with UTF-8 off. withScreen adds the screen layer's cost on
    // top of parsing.
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    if (withScreen) {
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    const unsigned long long a0 = g_allocs;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < s.size(); i += kChunk)
        vterm_input_write(vt, s.data() + i, std::min(kChunk, s.size() - i));
    const auto t1 = Clock::now();
    // The result is taken before vterm_free, so freeing is neither timed nor counted.
    Result r{mbps(s.size(), t1 - t0), g_allocs - a0};
    vterm_free(vt);
    return r;
}
#endif

void row(const char* what, const Result& r, double base) {
    // A base of 0 prints a ratio of 0.00x instead of dividing.
    std::printf("  %-44s %9.1f MB/s  %6.2fx  allocations %llu\n", what, r.mbps,
                base > 0 ? r.mbps / base : 0.0, r.allocs);
}

} // namespace

int main(int argc, char** argv) {
    // The optional argument is MiB: 64 gives 64 << 20 = 67,108,864 bytes.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const size_t size = mib << 20;
    const std::string mixed = mixedStream(size);
    const std::string plain = plainStream(size);
    std::printf("escape matcher and receive path, %zu MiB per run, %zu-byte chunks\n", mib, kChunk);

    uint64_t escapes = 0;
    const Result oursMixed = runOurs(mixed, &escapes);
    const Result oursPlain = runOurs(plain, nullptr);
#ifdef ZEL_HAVE_VTERM
    const Result vtParseMixed = runVterm(mixed, false);
    const Result vtScreenMixed = runVterm(mixed, true);
    const Result vtParsePlain = runVterm(plain, false);
    std::printf("mixed host output (%llu escapes recognised), ratio to libvterm parser:\n",
                static_cast<unsigned long long>(escapes));
    row("receive path, 44 terminal patterns + built-ins", oursMixed, vtParseMixed.mbps);
    row("libvterm vterm_input_write (parser only)", vtParseMixed, vtParseMixed.mbps);
    row("libvterm vterm_input_write (with screen)", vtScreenMixed, vtParseMixed.mbps);
    std::printf("plain text lines (no-match path), ratio to libvterm parser:\n");
    row("receive path", oursPlain, vtParsePlain.mbps);
    row("libvterm vterm_input_write (parser only)", vtParsePlain, vtParsePlain.mbps);
    std::printf("help-box commands with long texts (one {X} run each), ratio to 1 KB texts:\n");
    // The 1 KB result is measured once and reused for its own row, so that row's ratio is exactly
    // 1.00x.
    const Result kb1 = runOurs(payloadStream(size, 1024), nullptr);
    for (size_t text : {size_t{1024}, size_t{30 * 1024}, size_t{60 * 1024}}) {
        const Result r = text == 1024 ? kb1 : runOurs(payloadStream(size, text), nullptr);
        const std::string what = "receive path, " + std::to_string(text / 1024) + " KB texts";
        row(what.c_str(), r, kb1.mbps);
    }
#else
    // Without libvterm there is no base, so the rows print only rates and allocation counts.
    std::printf("(libvterm not found: no comparison)\n");
    row("receive path, mixed output", oursMixed, 0);
    row("receive path, plain text", oursPlain, 0);
#endif
    return 0;
}
