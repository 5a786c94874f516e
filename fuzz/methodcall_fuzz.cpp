// A link target from a host document, read as a method-call link (the text
// after the prefix) and called through a hosting window's table. Checks:
// the name holds no "(" and no blank, every argument but the last is
// non-empty, the arguments are no longer together than the text, and the
// table calls a method only for a name it holds.
#include "htmllabel/MethodCall.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zel::html;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string name;
    std::vector<std::string> args;
    mParseMethodCall(text, name, args);
    check(name.find_first_of("( ") == std::string::npos);
    size_t total = name.size();
    for (size_t i = 0; i < args.size(); ++i) {
        check(i + 1 == args.size() || !args[i].empty());
        total += args[i].size();
    }
    check(total <= size);

    int called = 0;
    HostMethodTable table;
    table.add("Show", [&](const std::vector<std::string>&) { ++called; });
    const bool known = table.call(name, args);
    check(known == (called == 1));
    check(known == (name.size() == 4 && (name[0] | 0x20) == 's' && (name[1] | 0x20) == 'h' &&
                    (name[2] | 0x20) == 'o' && (name[3] | 0x20) == 'w'));
    return 0;
}
