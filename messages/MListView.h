// Sorting of the browser's message list: the arrow in a column header, and
// a shell sort by a numeric key taken from each row's cell, used for the
// "Date" column, whose texts a text comparison would not order by date.
//
// The sort works on a small list interface so that the exchanges it makes
// can be checked without a widget; ListViewRows adapts the browser's list.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

class QTreeWidget;

namespace zel::msg {

// Half rounds to the even whole number (2.5 is 2, 3.5 is 4). Throws an
// overflow error for a value outside long's range or no number at all.
long roundHalfEven(double value);

// What ShellSortItems needs of a list; items are 1-based.
class SortableRows {
public:
    virtual ~SortableRows() = default;
    virtual int count() const = 0;
    // The 0-based column the sort reads (1 or more: the first has no sub-item).
    virtual int sortKey() const = 0;
    // 0 ascending, anything else descending.
    virtual int sortOrder() const = 0;
    // Item's text in the sort column; throws when there is none.
    virtual QString cell(int item) const = 0;
    // Items a and b change places, each keeping all it holds.
    virtual void exchange(int a, int b) = 0;
    virtual void refresh() {}
};

// The header of column (0-based) shows the arrow for order (0 ascending, 1
// descending) or none; a negative column does nothing. The header text is
// then left-aligned.
void SetHeaderSortArrow(QTreeWidget& list, int column, int order, bool show);

// The key of a cell: a date's day number (days since 30 December 1899,
// rounded to the nearest day); otherwise the number made of its digits, "."
// and ","; 9999999 when those make no number; "99999999" and those
// characters when the text also holds a letter. Throws an overflow error
// when the key does not fit 32 bits.
//
// Dates are read as readHostDate (messages/HostDates.h) reads them: the
// forms a host writes in every locale, then the locale's own.
int32_t SortKeyOf(const QString& text, const QLocale& locale = QLocale());

// Shell sort by SortKeyOf of each item's cell; a comparison with a key that
// fails counts as in order (the failure goes to standard error the first
// time the sort meets its cause), and items with equal keys are exchanged.
void ShellSortItems(SortableRows& rows, const QLocale& locale = QLocale());

// The browser's list as SortableRows, sorted by column sortKey in order.
class ListViewRows : public SortableRows {
public:
    ListViewRows(QTreeWidget& list, int sortKey, int sortOrder)
        : list_(list), sortKey_(sortKey), sortOrder_(sortOrder) {}
    int count() const override;
    int sortKey() const override { return sortKey_; }
    int sortOrder() const override { return sortOrder_; }
    QString cell(int item) const override;
    void exchange(int a, int b) override;
    void refresh() override;

private:
    QTreeWidget& list_;
    int sortKey_;
    int sortOrder_;
};

} // namespace zel::msg
