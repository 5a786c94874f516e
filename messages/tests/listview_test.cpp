// The message list's sort: the shell sort's exchanges on lists of 7, 3 and
// 1 items (keys that fail count as in order), the keys cells sort by, and
// the header arrow.
#include "messages/HostDates.h"
#include "messages/MListView.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace zel::msg;

namespace {

// Cells in the sort column (1), counting the exchanges made.
class Cells : public SortableRows {
public:
    Cells(std::vector<QString> cells, int order) : cells_(std::move(cells)), order_(order) {}
    int count() const override { return static_cast<int>(cells_.size()); }
    int sortKey() const override { return 1; }
    int sortOrder() const override { return order_; }
    QString cell(int item) const override { return cells_.at(static_cast<size_t>(item - 1)); }
    void exchange(int a, int b) override {
        std::swap(cells_.at(static_cast<size_t>(a - 1)), cells_.at(static_cast<size_t>(b - 1)));
        ++exchanges;
    }
    std::vector<QString> cells_;
    int order_;
    int exchanges = 0;
};

const QLocale kUs(QLocale::English, QLocale::UnitedStates);

std::vector<QString> q(std::initializer_list<const char*> texts) {
    std::vector<QString> out;
    for (const char* t : texts)
        out.push_back(QString::fromLatin1(t));
    return out;
}

struct SortCase {
    const char* name;
    std::vector<QString> in;
    int order;
    std::vector<QString> out;
    int exchanges;
};

} // namespace

TEST(ShellSortItems, PermutationsByGapsAndKeys) {
    // Keys: "3" 3, "42" 42, dates their day numbers (38352 to 38354), "text"
    // 9999999, "wk5" 999999995, "wk12" no key (too large), "5", "05" and
    // "5.0" all 5.
    const std::vector<SortCase> cases = {
        {"seven ascending: numbers, dates, no digits, letters with a digit",
         q({"wk5", "text", "1/2/2005", "3", "12/31/2004", "42", "1/1/2005"}), 0,
         q({"3", "42", "12/31/2004", "1/1/2005", "1/2/2005", "text", "wk5"}), 8},
        {"seven descending: the gaps 4, 2, 1 leave the already-ordered head",
         q({"wk5", "text", "1/2/2005", "3", "12/31/2004", "42", "1/1/2005"}), 1,
         q({"wk5", "text", "1/2/2005", "1/1/2005", "12/31/2004", "42", "3"}), 5},
        {"seven with two keyless cells: they stay where the exchanges leave them",
         q({"1/2/2005", "wk12", "3", "text", "12/31/2004", "wk12", "42"}), 0,
         q({"3", "wk12", "42", "12/31/2004", "text", "wk12", "1/2/2005"}), 5},
        {"three equal keys are exchanged all the same", q({"5", "05", "5.0"}), 0,
         q({"5", "05", "5.0"}), 4},
        {"three, keyless first: every comparison with it is in order", q({"wk12", "3", "42"}), 0,
         q({"wk12", "3", "42"}), 0},
        {"three, keyless in the middle", q({"42", "wk12", "3"}), 0, q({"3", "wk12", "42"}), 1},
        {"one item: no gap, nothing to do", q({"7"}), 0, q({"7"}), 0},
        {"no item", {}, 0, {}, 0},
    };
    for (const SortCase& c : cases) {
        Cells rows(c.in, c.order);
        ShellSortItems(rows, kUs);
        EXPECT_EQ(rows.cells_, c.out) << c.name;
        EXPECT_EQ(rows.exchanges, c.exchanges) << c.name;
    }
}

TEST(SortKeyOf, KeysWithTheLocalePinned) {
    struct Case {
        const char* text;
        int32_t key;
    };
    const Case cases[] = {
        {"1/1/2005", 38353},
        {"1/1/05", 38353},                    // two-digit year
        {"12/31/99", 36525},                  // a two-digit year of the last century
        {"1/1/2005 11:00 AM", 38353},         // the locale's time of day
        {"1/1/2005 1:00 PM", 38354},          // after noon: the next day
        {"1/1/2005 13:00", 38354},            // a 24-hour time
        {"1/2/2005 12:00 PM", 38354},         // noon is half a day: to the even day
        {"1/3/2005 12:00 PM", 38356},         // and here up to the even day
        {"Saturday, January 1, 2005", 38353}, // the long date
        {"01 Jan 2005", 38353},
        {"01 Jan 2005 18:30", 38354},
        {"42", 42},
        {"1,234", 1234},
        {"2.5", 2}, // numbers round half to even
        {"3.5", 4},
        {"12-345", 12345}, // only the digits count
        {"", 9999999},
        {"no digits", 9999999},
        {"1.2.3", 9999999}, // not a number
        {"wk5", 999999995}, // letters and one digit: above every plain number
        {"2147483647", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortKeyOf(QString::fromLatin1(c.text), kUs), c.key) << c.text;
}

TEST(SortKeyOf, KeysBeyond32BitsFail) {
    for (const char* text : {"wk12", "2147483648", "99999999999"}) {
        EXPECT_THROW(SortKeyOf(QString::fromLatin1(text), kUs), zel::ZelError) << text;
    }
}

// The dates a MultiValue host writes sort as dates under the C, US and UK
// locales; slashed dates month first unless the locale writes the day
// first (and then month first where only that makes a date). A text that
// is no date keeps the key of its digits. 0 stands for a key that fails.
TEST(SortKeyOf, HostDatesUnderEachLocale) {
    struct Case {
        const char* text;
        int32_t c, us, gb;
    };
    // 15 Nov 2004 is day 38306, 13 Dec 2004 day 38334.
    const Case cases[] = {
        {"15 NOV 2004", 38306, 38306, 38306},
        {"15-NOV-2004", 38306, 38306, 38306},
        {"15-Nov-04", 38306, 38306, 38306},
        {"15NOV2004", 38306, 38306, 38306},
        {"15 november 2004", 38306, 38306, 38306},
        {"11/15/04", 38306, 38306, 38306},
        {"11/15/2004", 38306, 38306, 38306},
        {"11-15-2004", 38306, 38306, 38306},
        {"11/15/2004 09:00", 38306, 38306, 38306},
        {"11/15/2004 13:00", 38307, 38307, 38307}, // after noon: the next day
        {"11/15/2004 1:00 PM", 38307, 38307, 38307},
        {"11/15/2004 11:59:59am", 38306, 38306, 38306},
        {"15 NOV 2004 18:30:00", 38307, 38307, 38307},
        {"10:15:32 13 DEC 2004", 38334, 38334, 38334}, // time first
        {"11/12/2004", 38303, 38303, 38332},           // the UK reads the day first
        {"12/11/2004", 38332, 38332, 38303},
        {"2004-12-13", 38334, 38334, 38334},
        {"2004-12-13 18:00", 38335, 38335, 38335},
        {"2004-12-13T09:30:00", 38334, 38334, 38334},
        {"2004/12/13", 38334, 38334, 38334},
        {"Dec 13, 2004", 38334, 38334, 38334},
        {"December 13 2004", 38334, 38334, 38334},
        {"Sept 13, 2004", 38243, 38243, 38243},
        {"1/1/29", 47119, 47119, 47119}, // two-digit years: 1930 to 2029
        {"1/1/30", 10959, 10959, 10959},
        {"  15   NOV  2004  ", 38306, 38306, 38306},
        // No date: the key of the digits, as before.
        {"11/31/2004", 11312004, 11312004, 11312004},
        {"13/13/2004", 13132004, 13132004, 13132004},
        {"2004-13-01", 20041301, 20041301, 20041301},
        {"11/15/2004 25:00", 0, 0, 0}, // no time of day: digits too many
        {"15 NOX 2004", 0, 0, 0},      // letters and digits: too large
        {"12-345", 12345, 12345, 12345},
        {"1.2.3", 9999999, 9999999, 9999999},
        {"wk5", 999999995, 999999995, 999999995},
        {"", 9999999, 9999999, 9999999},
    };
    const QLocale c = QLocale::c();
    const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
    for (const Case& k : cases) {
        const QString text = QString::fromLatin1(k.text);
        for (const auto& [locale, key] : {std::pair{c, k.c}, {kUs, k.us}, {gb, k.gb}}) {
            if (key == 0) {
                EXPECT_THROW(SortKeyOf(text, locale), zel::ZelError)
                    << k.text << " " << locale.name().toStdString();
            } else {
                EXPECT_EQ(SortKeyOf(text, locale), key)
                    << k.text << " " << locale.name().toStdString();
            }
        }
    }
}

TEST(SortKeyOf, TheLocalesOwnFormatsStillRead) {
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_TRUE(writesDayFirst(de));
    EXPECT_TRUE(writesDayFirst(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    EXPECT_FALSE(writesDayFirst(kUs));
    EXPECT_FALSE(writesDayFirst(QLocale::c()));
    EXPECT_EQ(SortKeyOf(QStringLiteral("15.11.04"), de), 38306);
    EXPECT_EQ(SortKeyOf(QStringLiteral("15.11.2004 18:00"), de), 38307);
    EXPECT_EQ(SortKeyOf(QStringLiteral("11/12/2004"), de), 38332);
}

// A column of host dates with times, under the C locale (LANG=C.UTF-8):
// sorted newest first, and nothing to report.
TEST(ShellSortItems, HostDatesUnderTheCLocale) {
    Cells rows(q({"11/15/2004 09:00", "14 NOV 2004 08:00", "2004-12-13", "11/16/04 07:00",
                  "Dec 12, 2004", "13:15:32 13 DEC 2004"}),
               1);
    testing::internal::CaptureStderr();
    ShellSortItems(rows, QLocale::c());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rows.cells_, q({"13:15:32 13 DEC 2004", "2004-12-13", "Dec 12, 2004",
                              "11/16/04 07:00", "11/15/2004 09:00", "14 NOV 2004 08:00"}));
}

// Keys that fail count as in order, and the sort records the failure once,
// however many comparisons and sorts met it.
TEST(ShellSortItems, FailingKeysAreRecordedOncePerCause) {
    const char* const kSource = "zelcltmsg: MListView.ShellSortItems: compare";
    zel::forgetSwallowedErrorOnce(kSource, {6, "Overflow"});
    Cells rows(q({"wk12", "wk13", "wk14", "wk15", "wk16", "wk17", "wk18"}), 0);
    for (int sort = 0; sort < 2; ++sort) {
        testing::internal::CaptureStderr();
        ShellSortItems(rows, kUs);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, sort == 0 ? std::string(kSource) + ": error 6: Overflow\n" : "") << sort;
    }
    EXPECT_EQ(rows.exchanges, 0);
}

// Numbers beyond long's range: the rounding tests the range before it
// converts (a column of 22-digit numbers once made the conversion itself
// overflow), and the sort goes on with the keys counted as failing.
TEST(SortKeyOf, NumbersBeyondLongFailWithoutConverting) {
    for (double v : {1e21, -1e21, 9.3e18, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(roundHalfEven(v), zel::ZelError) << v;
    }
    EXPECT_EQ(roundHalfEven(-9.2e18), -9200000000000000000L);
    EXPECT_THROW(SortKeyOf(QStringLiteral("1000000000000000000000"), kUs), zel::ZelError);
    Cells rows(q({"1000000000000000000000", "2000000000000000000000"}), 1);
    testing::internal::CaptureStderr();
    ShellSortItems(rows, kUs);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows.cells_, q({"1000000000000000000000", "2000000000000000000000"}));
}

TEST(SetHeaderSortArrow, ArrowOnOneColumnLeftAligned) {
    QTreeWidget list;
    list.setColumnCount(4);
    SetHeaderSortArrow(list, -1, 0, true); // nothing, no error
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(list.headerItem()->icon(c).isNull());
    SetHeaderSortArrow(list, 1, 1, true);
    EXPECT_FALSE(list.headerItem()->icon(1).isNull());
    EXPECT_EQ(list.headerItem()->textAlignment(1), int(Qt::AlignLeft | Qt::AlignVCenter));
    SetHeaderSortArrow(list, 1, 0, false);
    EXPECT_TRUE(list.headerItem()->icon(1).isNull());
}

TEST(ListViewRows, ExchangeKeepsEachRowWhole) {
    QTreeWidget list;
    list.setColumnCount(2);
    for (const char* t : {"b", "a"}) {
        auto* row = new QTreeWidgetItem({QString::fromLatin1(t), QString::fromLatin1(t)});
        row->setToolTip(0, QString::fromLatin1(t));
        row->setData(0, Qt::UserRole, QByteArray(t));
        list.addTopLevelItem(row);
    }
    list.topLevelItem(0)->setSelected(true);
    ListViewRows rows(list, 1, 0);
    rows.exchange(1, 2);
    EXPECT_EQ(list.topLevelItem(0)->text(1), "a");
    EXPECT_EQ(list.topLevelItem(1)->toolTip(0), "b");
    EXPECT_EQ(list.topLevelItem(1)->data(0, Qt::UserRole).toByteArray(), "b");
    EXPECT_TRUE(list.topLevelItem(1)->isSelected());
    EXPECT_FALSE(list.topLevelItem(0)->isSelected());
}
