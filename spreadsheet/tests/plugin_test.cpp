// The plug-in object's identity and escape table as the host reads them.
#include "spreadsheet/cExcel.h"
#include "spreadsheet/tests/SheetTestSupport.h"

namespace {

class Plugin : public sheettest::SheetFixture {
protected:
    // Each test gets a fresh cExcel, made with the fixture's services.
    zel::ZelPtr<zel::sheet::cExcel> excel = zel::makeObject<zel::sheet::cExcel>(services());
};

TEST_F(Plugin, EscapeTable) {
    struct Row {
        int16_t index;
        const char* pattern;
        const char* desc;
        int32_t flag;
    };
    // Indices 0 and 10 lie on either side of the nine entries the count reports. For them, all
    // three getters must give an empty pattern, an empty description and flag 0.
    const Row rows[] = {
        {0, "", "", 0},
        {1, "<31>XLSCAPON<31>", "Capture On", 0},
        {2, "<31>XLSCAPON {n}<31>", "Capture On", 0},
        {3, "<31>XLSCAPOFF<31>", "Capture Off", 1},
        {4, "<31>XLSDIS<31>", "Display Excel", 0},
        {5, "<31>XLSDIS {x}<31>", "Display Excel, w/callbacks", 0},
        {6, "<31>XLSPROGADD {n}<31>", "Add Progress bar", 1},
        {7, "<31>XLSOPEN {x}<31>", "", 0},
        {8, "<31>XLSMSG {x}<31>", "", 1},
        {9, "<31>XLSMSG<31>", "", 1},
        {10, "", "", 0},
    };
    int16_t count = 0;
    excel->get_EscTreeCount(&count);
    EXPECT_EQ(count, 9);
    for (const Row& r : rows) {
        std::string pattern, desc;
        // Starts at -1, so a getter that never writes the flag fails the comparison.
        int32_t flag = -1;
        excel->get_EscTreeString(r.index, &pattern);
        excel->get_EscTreeDesc(r.index, &desc);
        excel->get_EscTreeCreateFlag(r.index, &flag);
        EXPECT_EQ(pattern, r.pattern) << r.index;
        EXPECT_EQ(desc, r.desc) << r.index;
        EXPECT_EQ(flag, r.flag) << r.index;
    }
}

// With the workbook layer always there, the plug-in is available and may
// be switched off and on.
TEST_F(Plugin, IdentityAndSwitching) {
    std::string id, desc, version;
    excel->PlugInID(&id);
    excel->PlugInDesc(&desc);
    excel->PlugInVersion(&version);
    EXPECT_EQ(id, "EXCEL");
    EXPECT_EQ(desc, "Excel Link");
    EXPECT_EQ(version, "1.0.23");
    zel::VBool can = 0, enabled = 0;
    excel->CanEnableDisable(&can);
    EXPECT_TRUE(zel::fromVBool(can));
    excel->get_Enabled(&enabled);
    EXPECT_TRUE(zel::fromVBool(enabled));
    // Switching the plug-in off must show in the very next read of Enabled.
    excel->put_Enabled(zel::kFalse);
    excel->get_Enabled(&enabled);
    EXPECT_FALSE(zel::fromVBool(enabled));
}

TEST(SizeArgument, DigitsBeyondThirtyTwoBitsAreNoNumber) {
    struct Case {
        const char* digits;
        std::optional<int32_t> value;
    };
    // 2147483647, the largest int32, is kept, and leading zeros are accepted. One more than that,
    // 2^32, a long run of digits and an empty string all give no value.
    const Case cases[] = {
        {"0", 0},
        {"2048", 2048},
        {"0002048", 2048},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"4294967296", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::sheet::cExcel::toInt32(c.digits), c.value) << c.digits;
}

} // namespace
