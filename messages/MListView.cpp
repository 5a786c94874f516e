#include "messages/MListView.h"

#include "messages/HostDates.h"
#include "messages/MsgSupport.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zel::msg {

namespace {

constexpr int32_t kNoNumberKey = 9999999;
// Where the sort records a key that failed.
constexpr const char* kCompareSource = "zelcltmsg: MListView.ShellSortItems: compare";

[[noreturn]] void overflow(const char* source = "MListView.SortKeyOf") {
    throw ZelError(kErrOverflow, "Overflow", source);
}

int32_t toKey(double value) {
    // Far outside the key's range: no rounding needed to tell.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        overflow();
    const long rounded = roundHalfEven(value);
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        overflow();
    return static_cast<int32_t>(rounded);
}

} // namespace

long roundHalfEven(double value) {
    // A value outside long's range (or no number) has no whole number to
    // round to: tested before any conversion.
    constexpr double kLeast = static_cast<double>(std::numeric_limits<long>::min());
    if (!(value >= kLeast && value < -kLeast))
        overflow("MListView.roundHalfEven");
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff < 0.5)
        return static_cast<long>(floor);
    if (diff > 0.5)
        return static_cast<long>(floor) + 1;
    const long f = static_cast<long>(floor);
    return f % 2 == 0 ? f : f + 1;
}

int32_t SortKeyOf(const QString& text, const QLocale& locale) {
    if (const std::optional<QDateTime> when = readHostDate(text, locale)) {
        const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(when->date())) +
                            when->time().msecsSinceStartOfDay() / 86400000.0;
        return toKey(days);
    }
    QString collected;
    bool letter = false;
    for (const QChar c : text) {
        if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(','))
            collected += c;
        const QChar u = c.toUpper();
        if (u >= QLatin1Char('A') && u <= QLatin1Char('Z'))
            letter = true;
    }
    bool ok = false;
    const double number = collected.isEmpty() ? 0 : locale.toDouble(collected, &ok);
    if (!ok)
        return kNoNumberKey;
    if (!letter)
        return toKey(number);
    bool nines = false;
    const double big = locale.toDouble(QStringLiteral("99999999") + collected, &nines);
    if (!nines)
        return kNoNumberKey;
    return toKey(big);
}

void ShellSortItems(SortableRows& rows, const QLocale& locale) {
    int n = 0;
    resumeAfterError("MListView", "ShellSortItems: count", [&] { n = rows.count(); });
    // Each item's key is worked out once and moves with the item; a key
    // that fails is remembered as failing. A comparison with a failing key
    // counts as in order. The first failure is recorded once the sort is
    // done, and only the first time the sort meets that cause: a host may
    // send thousands of lists with the same bad cells.
    struct Key {
        bool known = false;
        std::optional<int32_t> value;
    };
    std::vector<Key> keys(static_cast<size_t>(n) + 1);
    std::optional<CaughtError> failure;
    auto keyOf = [&](int item) -> const std::optional<int32_t>& {
        Key& k = keys[static_cast<size_t>(item)];
        if (!k.known) {
            k.known = true;
            zel::guarded([&] { k.value = SortKeyOf(rows.cell(item), locale); },
                         [&](const CaughtError& e) {
                             if (!failure)
                                 failure = e;
                         });
        }
        return k.value;
    };
    long gap = roundHalfEven(n / 2.0);
    while (gap > 0) {
        for (long i = gap; i <= n - 1; ++i) {
            long j = i - gap + 1;
            while (j > 0) {
                const int a = static_cast<int>(j);
                const int b = static_cast<int>(j + gap);
                const std::optional<int32_t>& ka = keyOf(a);
                const std::optional<int32_t>& kb = keyOf(b);
                if (!ka || !kb)
                    break;
                if (rows.sortOrder() == 0 ? *ka < *kb : *kb < *ka)
                    break;
                if (resumeAfterError("MListView", "ShellSortItems: exchange",
                                     [&] { rows.exchange(a, b); }))
                    std::swap(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
                j -= gap;
            }
        }
        gap = roundHalfEven(gap / 2.0);
    }
    if (failure)
        reportSwallowedErrorOnce(kCompareSource, *failure);
    resumeAfterError("MListView", "ShellSortItems: refresh", [&] { rows.refresh(); });
}

// ------------------------------------------------------------ header arrow

namespace {

// A small filled triangle, pointing up for ascending and down for
// descending, in the header's text colour.
QIcon arrowIcon(const QWidget& header, int order) {
    QPixmap pm(8, 7);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(header.palette().color(QPalette::ButtonText));
    const QPolygon up({QPoint(0, 6), QPoint(7, 6), QPoint(4, 0), QPoint(3, 0)});
    const QPolygon down({QPoint(0, 0), QPoint(7, 0), QPoint(4, 6), QPoint(3, 6)});
    p.drawPolygon(order == 0 ? up : down);
    return QIcon(pm);
}

} // namespace

void SetHeaderSortArrow(QTreeWidget& list, int column, int order, bool show) {
    if (column < 0)
        return;
    QTreeWidgetItem* header = list.headerItem();
    if (column >= list.columnCount())
        throw ZelError(kErrSubscript, "Subscript out of range", "MListView.SetHeaderSortArrow");
    header->setIcon(column, show ? arrowIcon(*list.header(), order) : QIcon());
    header->setData(column, Qt::UserRole, show ? QVariant(order) : QVariant());
    header->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
}

// ------------------------------------------------------------ ListViewRows

int ListViewRows::count() const {
    return list_.topLevelItemCount();
}

QString ListViewRows::cell(int item) const {
    const QTreeWidgetItem* row = list_.topLevelItem(item - 1);
    if (!row || sortKey_ < 1 || sortKey_ >= list_.columnCount())
        throw ZelError(kErrSubscript, "Subscript out of range", "MListView.ShellSortItems");
    return row->text(sortKey_);
}

// The two rows change their contents (key, texts, icons, tooltips, flags)
// in place, and their selection with them: moving the rows themselves would
// make every exchange cost the whole list.
void ListViewRows::exchange(int a, int b) {
    if (a < 1 || b < 1 || a > count() || b > count())
        throw ZelError(kErrSubscript, "Subscript out of range", "MListView.ShellSortItems");
    if (a == b)
        return;
    QTreeWidgetItem* first = list_.topLevelItem(a - 1);
    QTreeWidgetItem* second = list_.topLevelItem(b - 1);
    const bool firstSelected = first->isSelected();
    const bool secondSelected = second->isSelected();
    QTreeWidgetItem* current = list_.currentItem();
    const QTreeWidgetItem held(*first);
    *first = *second;
    *second = held;
    first->setSelected(secondSelected);
    second->setSelected(firstSelected);
    if (current == first || current == second)
        list_.setCurrentItem(current == first ? second : first, 0, QItemSelectionModel::NoUpdate);
}

// The exchanges changed the rows' contents behind the list's model: tell
// its views.
void ListViewRows::refresh() {
    QAbstractItemModel* model = list_.model();
    if (count() > 0 && list_.columnCount() > 0)
        emit model->dataChanged(model->index(0, 0),
                                model->index(count() - 1, list_.columnCount() - 1));
    list_.viewport()->update();
}

} // namespace zel::msg
