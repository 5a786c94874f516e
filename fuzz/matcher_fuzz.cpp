// Fuzz target for the escape matcher and the receive path.
//
// Input layout: byte 0 options, byte 1 the number of extra patterns (0-3),
// then per extra pattern a length byte (0-15), a byte with its create flag
// and result, and the pattern text; the rest is the host stream. The stream
// is fed in reads of random lengths (drawn from a generator seeded by the
// input), with time passing between them: sometimes less than the partial
// time-out, sometimes more, so that the time-out flush runs between reads.
//
// Checked for every input: a time-out flush leaves nothing held; and at the
// end, after one last time-out, the bytes delivered to receivers, the bytes
// of recognised patterns (and bytes a tree rebuild drops) are the stream
// without its NUL bytes, in order, and the NUL bytes dropped are as many as
// the stream holds.
#include "host/core/ReceivePath.h"
#include "testsupport/QuietPlugin.h"

#include "host/core/tests/escape_terminal_patterns.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zel;

std::string g_out; // every byte that left the matcher, in order

struct Pat {
    std::string text;
    int32_t flag;
    int32_t result;
};

class Plugin : public zeltest::QuietPlugin {
public:
    explicit Plugin(std::vector<Pat> p) : QuietPlugin("FUZZ", "Fuzz"), pats_(std::move(p)) {}
    bool on = true;

    Status get_Enabled(VBool* r) noexcept override {
        *r = toVBool(on);
        return kOk;
    }
    Status put_Enabled(VBool v) noexcept override {
        on = fromVBool(v);
        return kOk;
    }
    Status CanEnableDisable(VBool* r) noexcept override {
        *r = kTrue;
        return kOk;
    }
    Status ReceiveData(uint8_t ch) noexcept override {
        if (ch == 0)
            std::abort(); // byte 0 never reaches a receiver
        g_out += static_cast<char>(ch);
        return ch == 'E' ? kFail : kOk; // some deliveries fail
    }
    Status get_EscTreeCount(int16_t* r) noexcept override {
        *r = static_cast<int16_t>(pats_.size());
        return kOk;
    }
    Status get_EscTreeCreateFlag(int16_t i, int32_t* r) noexcept override {
        *r = pats_[static_cast<size_t>(i - 1)].flag;
        return kOk;
    }
    Status get_EscTreeString(int16_t i, std::string* r) noexcept override {
        *r = pats_[static_cast<size_t>(i - 1)].text;
        return kOk;
    }
    Status EscTreeProcess(int16_t i, EscArgs* a, int32_t* r) noexcept override {
        if (a->empty() || !(*a)[0].empty())
            std::abort(); // element 0 is always there and empty
        *r = pats_[static_cast<size_t>(i - 1)].result;
        return kOk;
    }

private:
    std::vector<Pat> pats_;
};

struct Services : ReceiveServices {
    int64_t now = 0;
    void sendTermData(std::string&) override {}
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return now; }
    void escapeRecognised(std::string_view b) override { g_out.append(b); }
};

void addPlugin(PluginTable& t, std::vector<ZelPtr<Plugin>>& keep, std::vector<Pat> pats) {
    auto p = makeObject<Plugin>(std::move(pats));
    const int i = t.add(ZelPtr<IClientMain>(p.get()));
    p->get_ClientReceive(t.at(i).receiver.put());
    keep.push_back(p);
}

} // namespace

// Each input builds the trees anew, so runs are few per second in a short
// session; start at inputs of a useful length (streams with several
// sequences in them) rather than growing there slowly. Flags given on the
// command line still win, as they come later.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    static char lenControl[] = "-len_control=0";
    static char maxLen[] = "-max_len=600";
    args.insert(args.begin() + 1, {lenControl, maxLen});
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t opts = data[0];
    size_t extra = data[1] % 4;
    size_t at = 2;
    std::vector<Pat> fuzzPats;
    for (; extra > 0 && at + 2 <= size; --extra) {
        const size_t len = data[at] % 16;
        const uint8_t how = data[at + 1];
        at += 2;
        if (at + len > size)
            break;
        static const int32_t kResults[] = {0, 2, 3, -1};
        fuzzPats.push_back({std::string(reinterpret_cast<const char*>(data + at), len),
                            (how & 1)   ? 1
                            : (how & 2) ? 2
                                        : 0,
                            kResults[(how >> 2) % 4]});
        at += len;
    }
    const std::string stream(reinterpret_cast<const char*>(data + at), size - at);

    g_out.clear();
    uint64_t nuls = 0;
    PluginTable table;
    Services svc;
    std::vector<ZelPtr<Plugin>> keep;
    {
        std::vector<Pat> term;
        for (const char* p : escfake::kTerminalPatterns)
            term.push_back({p, 0, 0});
        addPlugin(table, keep, term);
        addPlugin(table, keep, {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}, {"<ESC>[5i", 1, 0}});
        addPlugin(table, keep, fuzzPats);
        keep[2]->on = (opts & 1) == 0;

        ReceivePath path(table, svc, (opts & 2) ? 16 : EscMatcher::kDefaultHeldCap);
        path.BuildEscTrees(); // a bad fuzz pattern is reported, not fatal
        path.ResetEscMatch(true);

        // The reads: lengths from a generator seeded by the input, so that a
        // stream is cut the same way each time it is run.
        uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
        for (size_t i = 0; i < size; ++i)
            seed = (seed ^ data[i]) * 0x100000001B3ull;
        seed |= 1; // never the generator's fixed point
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return static_cast<size_t>(seed >> 33);
        };
        const size_t longest = 1 + (opts >> 4) * 8;
        size_t reads = 0;
        for (size_t i = 0; i < stream.size(); ++reads) {
            const size_t n = 1 + next() % longest;
            path.receiveChunk(std::string_view(stream).substr(i, n));
            i += n;
            if ((opts & 4) || next() % 4 == 0) {
                // Time passes: now and then past the partial time-out, and
                // a time-out leaves none of the stale bytes held.
                const bool stale = next() % 2 == 0;
                svc.now += stale ? 1500 : 700;
                const bool flushed = path.flushStalePartialMatch();
                if (flushed && !path.heldBytes().empty())
                    std::abort();
            }
            if ((opts & 8) && reads % 64 == 0) {
                // A Plugin-menu switch drops the held bytes with its reset.
                g_out.append(path.heldBytes());
                keep[2]->on = !keep[2]->on;
                path.rebuildEscTrees();
            }
        }
        // One last time-out settles whatever is still held.
        svc.now += 1500;
        path.flushStalePartialMatch();
        if (!path.heldBytes().empty())
            std::abort();
        nuls = path.droppedNuls();
    }

    std::string expected;
    for (char c : stream)
        if (c != 0)
            expected += c;
    if (g_out != expected || nuls != stream.size() - expected.size())
        std::abort();
    return 0;
}
