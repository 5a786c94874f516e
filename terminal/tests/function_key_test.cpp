// The function-key table: built-in strings, term.ini values, host
// definitions and the decoding of "<cr>" and "^" codes.
#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/FunctionKeyTable.h"
#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace termtest {
namespace {

// Right after connection, keys 1 to 6 hold built-in strings, while key 0, key 7 and the shifted
// keys 25 and 48 are empty.
TEST(FunctionKeys, BuiltInStringsAtConnection) {
    TermHarness h;
    zel::term::ITerminalCallBack& cb = h.Term();
    const char* const expected[] = {"", "*\r", "?\r", "/MSG1\r", "/MR\r", "/\r", "/CAL\r", ""};
    for (int k = 0; k <= 7; ++k)
        EXPECT_EQ(cb.FuncKey(static_cast<int16_t>(k)), expected[k]) << k;
    EXPECT_EQ(cb.FuncKey(25), ""); // Shift+F1
    EXPECT_EQ(cb.FuncKey(48), "");
}

// A key name is a number from 1 to 12 with an optional prefix: A adds 12, S adds 24, and both
// together add 36 in either order. So S5 is 29 and AS12 is 48. Names that resolve to 0, to 49 or
// to a negative number store nothing.
TEST(FunctionKeys, KeyNameGivesTheKeyNumber) {
    struct Row {
        const char* keyName;
        int key; // 0: ignored
    };
    const Row rows[] = {{"S5", 29}, {"A5", 17},   {"SA5", 41}, {"AS5", 41}, {"5", 5},
                        {"12", 12}, {"AS12", 48}, {"0", 0},    {"49", 0},   {"S-30", 0}};
    for (const Row& r : rows) {
        zel::term::FunctionKeyTable t;
        t.SetFuncKey(r.keyName, "value", false, "");
        for (int k = 1; k <= 48; ++k)
            EXPECT_EQ(t.Stored(k), k == r.key ? "value" : "") << r.keyName << " key " << k;
    }
}

// A lower-case prefix, an oversized number and an empty name throw ZelError, and none of them
// stores anything, key 0 included.
TEST(FunctionKeys, BadKeyNameIsAnError) {
    zel::term::FunctionKeyTable t;
    EXPECT_THROW(t.SetFuncKey("as5", "x", false, ""), zel::ZelError);
    EXPECT_THROW(t.SetFuncKey("S99999", "x", false, ""), zel::ZelError);
    EXPECT_THROW(t.SetFuncKey("", "x", false, ""), zel::ZelError);
    for (int k = 0; k <= 48; ++k)
        EXPECT_EQ(t.Stored(k), "");
}

// "<cr>" and "<CR>" become a carriage return, but mixed-case "<Cr>" stays as it is. A "^" takes up
// to two decimal digits as a byte code, so "^300" gives code 30 and then "0". A "^" with no digit
// is dropped along with the two characters after it, and a trailing "^" is dropped alone.
TEST(FunctionKeys, Decoding) {
    struct Row {
        const char* in;
        std::string out;
    };
    const Row rows[] = {
        {"Menu<cr>", "Menu\r"},
        {"a<CR>b", "a\rb"},
        {"<Cr>", "<Cr>"},
        {"^27[A", "\x1b[A"},
        {"^09x", "\tx"},
        {"ab^xyc", "abc"},
        {"^300z", "\x1e"
                  "0z"}, // code 30, then "0" and "z"
        {"^999", "c9"},  // code 99, then "9"
        {"x^5", std::string("x\x05")},
        {"x^", "x"},
        {"^94^50^55", "^27"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zel::term::FunctionKeyTable::DecodeKeyString(r.in), r.out) << r.in;
    // Decoded twice, as a term.ini value is: at load and at use.
    EXPECT_EQ(zel::term::FunctionKeyTable::DecodeKeyString(
                  zel::term::FunctionKeyTable::DecodeKeyString("^94^50^55")),
              "\x1b");
}

// The definitions end with bytes 13, 10 and 8 in turn. Stored keeps the raw text, and FuncKey
// decodes it at use.
TEST(FunctionKeys, HostDefinitionThroughStream) {
    TermHarness h;
    h.Feed(Bytes("<ESC><8>FKEY AS2;^27[A<13>"));
    EXPECT_EQ(h.Term().FunctionKeys().Stored(38), "^27[A");
    EXPECT_EQ(h.Term().FuncKey(38), "\x1b[A");
    h.Feed(Bytes("<ESC><8>FKEY 7;ab^xyc<10>"));
    EXPECT_EQ(h.Term().FuncKey(7), "abc");
    // A host definition of key 3 lasts until the next connection.
    h.Feed(Bytes("<ESC><8>FKEY 3;mine<8>"));
    EXPECT_EQ(h.Term().FuncKey(3), "mine");
    // After the connection, key 3 is back to its built-in string, while key 7 keeps the host's
    // value.
    h.Term().OnConnection();
    EXPECT_EQ(h.Term().FuncKey(3), "/MSG1\r");
    EXPECT_EQ(h.Term().FuncKey(7), "abc");
}

// term.ini values, read through the shared INI module.
class FunctionKeyIni : public ::testing::Test {
protected:
    // The file name joins the random seed and the fixture's address, so runs running side by side
    // write different files.
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("fkeys_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".ini");
        // FuncKey1 is written on purpose: the test checks that key 1 ignores it.
        std::ofstream(path_) << "[Misc]\nFuncKey1=Menu<cr>\nFuncKey13=Menu<cr>\n"
                                "FuncKey14=^94^50^55\nFuncKey3=three\n";
        std::string probe;
        zel::IniFile::ReadIni(path_.string(), "Misc", "FuncKey3", probe, "");
        // Reading FuncKey3 back first stops the fixture's tests here if the INI module cannot read
        // the file, so they never run against unread values.
        ASSERT_EQ(probe, "three") << "the INI module of this build does not read files yet";
    }
    // Removes the temporary file after each test.
    void TearDown() override { std::filesystem::remove(path_); }
    std::filesystem::path path_;
};

TEST_F(FunctionKeyIni, ValuesFromFile) {
    zel::term::FunctionKeyTable t;
    // Key 13 (Alt+F1) and key 3 take their values from the file, while key 4 keeps its built-in
    // string.
    t.LoadFunctionKeys(path_.string());
    EXPECT_EQ(t.FuncKey(1), "*\r");     // FuncKey1 is not read
    EXPECT_EQ(t.FuncKey(13), "Menu\r"); // Alt+F1
    EXPECT_EQ(t.Stored(14), "^27");     // decoded at load
    EXPECT_EQ(t.FuncKey(14), "\x1b");   // and again at use
    EXPECT_EQ(t.FuncKey(3), "three");
    EXPECT_EQ(t.FuncKey(4), "/MR\r");
}

// A missing file throws nothing and leaves both the built-in strings and an earlier host
// definition in place.
TEST(FunctionKeys, MissingFileKeepsBuiltIns) {
    zel::term::FunctionKeyTable t;
    t.SetFuncKey("20", "host", false, "");
    t.LoadFunctionKeys("/nonexistent/term.ini");
    EXPECT_EQ(t.FuncKey(1), "*\r");
    EXPECT_EQ(t.FuncKey(20), "host");
}

} // namespace
} // namespace termtest
