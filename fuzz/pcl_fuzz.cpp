// Arbitrary print-job bytes through the PCL subset's matcher (as rendered
// jobs match them) and through the converter's tokenizer. Checks: held
// bytes stay within their bound, every complete match names a sequence of
// the table, every byte is either held, acted on or handed back for
// printing exactly once, and the tokenizer covers its input exactly once.
#include "platform/pcl2pdf/PclTokenizer.h"
#include "slave/render/PclRender.h"
#include "slave/render/modEscTree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using zel::slave::pclSequenceCount;
using zel::slave::registerPclSequences;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void matchJob(const uint8_t* data, size_t size) {
    static zel::modEscTree::Registry registry;
    registerPclSequences(registry);
    registry.ResetTreeMatch(true);
    size_t accounted = 0; // bytes acted on or printed
    size_t held = 0;
    for (size_t i = 0; i < size; ++i) {
        const int r = registry.MatchTreeByte(data[i]);
        check(registry.held().size() <= zel::modEscTree::kMaxHeld + 1);
        if (r == zel::modEscTree::kPartial) {
            held = registry.held().size();
            continue;
        }
        if (r == zel::modEscTree::kComplete) {
            const zel::clsEscTree* leaf = registry.matchedLeaf();
            check(leaf && leaf->SubActionFlag >= 1 && leaf->SubActionFlag <= pclSequenceCount());
            check(leaf->ActionFlag == 0);
            accounted += registry.held().size();
            registry.ResetTreeMatch(true);
        } else {
            check(r == zel::modEscTree::kNoMatch);
            accounted += registry.held().size();
            registry.ResetTreeMatch(false);
        }
        check(registry.held().empty());
        held = 0;
    }
    check(accounted + held == size);
}

void tokenize(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    zel::pcl::Tokenizer tok(in);
    zel::pcl::Token t;
    size_t at = 0;
    while (tok.next(t)) {
        check(t.offset == at && t.length > 0);
        check(t.dataOffset + t.dataLength <= size);
        check(t.dataLength <= zel::pcl::Tokenizer::kMaxBlock);
        at += t.length;
    }
    check(at == size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    matchJob(data, size);
    tokenize(data, size);
    return 0;
}
