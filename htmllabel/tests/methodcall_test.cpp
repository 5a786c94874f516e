// Method-call links: reading a target into a method name and arguments,
// recognising the prefix, and the hosting window's table of methods.
#include "htmllabel/MethodCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::html {
namespace {

using Args = std::vector<std::string>;

// The text after the prefix, as the link holds it, and what it reads as.
TEST(MethodCall, ParsesNameAndArguments) {
    struct Row {
        const char* text;
        const char* name;
        Args args;
    };
    const Row rows[] = {
        {"Show", "Show", {}},
        {"Show()", "Show", {}},
        {"Show ", "Show", {}},
        {"", "", {}},
        // Blanks before the name are passed over.
        {"  Show(1)", "Show", {"1"}},
        // Quotes come off; a comma inside a quotation stays.
        {"Show(12,'abc',\"d,e\")", "Show", {"12", "abc", "d,e"}},
        // After a blank a quote opens nothing: the inner comma splits, the
        // quotes stay. A quoted argument without a comma still loses them.
        {"Show(12, 'abc', \"d,e\")", "Show", {"12", "abc", "\"d", "e\""}},
        // Empty arguments are dropped, blanks and all.
        {"Show(1,,2)", "Show", {"1", "2"}},
        {"Show(1, ,2)", "Show", {"1", "2"}},
        // A pair of quotes left in the token opens a quotation for what
        // follows.
        {"Show('',2)", "Show", {"''2)"}},
        // A blank ends the name too: what follows is arguments, a "(" among
        // them.
        {"Show 1,2", "Show", {"1", "2"}},
        {"Show (1)", "Show", {"(1"}},
        // What follows the last separator is an argument, kept even when
        // unquoting leaves it empty.
        {"Show(a)b", "Show", {"a", "b"}},
        {"Show(1,'')", "Show", {"1", ""}},
        {"Show(1,  \"\"  )", "Show", {"1", ""}},
        // A quotation left open takes the rest, separators included.
        {"Show(\"a,b)", "Show", {"\"a,b)"}},
        {"Show('a)", "Show", {"'a)"}},
        // A lone quote character ends the reading: what came before stands.
        {"Show(1,\",2)", "Show", {"1"}},
        {"Show(1,')", "Show", {"1"}},
        {"Show(1,'", "Show", {"1"}},
        {"'", "'", {}},
        // No "(" or blank: the whole text is the name.
        {"(1)", "1)", {}},
        {"Sh'ow(x)", "Sh'ow", {"x"}},
        // Blanks only are trimmed; tabs are text.
        {"Show(\ta\t)", "Show", {"\ta\t"}},
        // Nine arguments are read; the call is what leaves them out.
        {"Show(1,2,3,4,5,6,7,8,9)", "Show", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const Row& r : rows) {
        std::string name;
        Args args;
        mParseMethodCall(r.text, name, args);
        EXPECT_EQ(name, r.name) << r.text;
        EXPECT_EQ(args, r.args) << r.text;
    }
}

// Host text of any length and shape ends quietly.
TEST(MethodCall, LongAndUnbalancedTextsEnd) {
    const std::string many = "Show(" + std::string(40000, ',') + "x";
    const std::string open = "Show(\"" + std::string(40000, 'a');
    const std::string quotes = "Show(" + std::string(40001, '\'');
    for (const std::string& text : {many, open, quotes}) {
        std::string name;
        Args args;
        mParseMethodCall(text, name, args);
        EXPECT_EQ(name, "Show");
        EXPECT_LE(args.size(), 1u);
    }
}

TEST(MethodCall, PrefixInAnyCase) {
    for (const char* yes : {"KX:", "kx:Show", "kX:Show(1)", "Kx:"})
        EXPECT_TRUE(isMethodCallTarget(yes)) << yes;
    for (const char* no : {"", "KX", "K:X", " KX:Show", "#KX:", "http://x/KX:"})
        EXPECT_FALSE(isMethodCallTarget(no)) << no;
}

// The table calls a registered method with the arguments as given, finds
// names without letter case, and calls nothing for a name it lacks.
TEST(HostMethodTable, CallsOnlyWhatIsRegistered) {
    std::vector<std::pair<std::string, Args>> calls;
    HostMethodTable table;
    table.add("ShowTopic", [&](const Args& a) { calls.emplace_back("ShowTopic", a); });
    table.add("Close", [&](const Args& a) { calls.emplace_back("Close", a); });
    struct Row {
        const char* name;
        Args args;
        bool known;
    };
    const Row rows[] = {
        {"ShowTopic", {"12", "Accounts"}, true},
        {"showtopic", {}, true},
        {"CLOSE", {"x"}, true},
        {"Show", {}, false},
        {"ShowTopic ", {}, false},
        {"", {}, false},
    };
    for (const Row& r : rows) {
        calls.clear();
        EXPECT_EQ(table.call(r.name, r.args), r.known) << r.name;
        ASSERT_EQ(calls.size(), r.known ? 1u : 0u) << r.name;
        if (r.known) {
            EXPECT_EQ(calls[0].second, r.args) << r.name;
        }
    }
    // Registering a name again replaces the method.
    table.add("close", [&](const Args&) { calls.emplace_back("replaced", Args{}); });
    calls.clear();
    table.handler()("Close", {});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "replaced");
}

} // namespace
} // namespace zel::html
