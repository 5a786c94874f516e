#include "messages/MListView.h"

#include "messages/MsgSupport.h"
#include "shared/ZelError.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QTreeWidget>

#include <cmath>
#include <limits>
#include <vector>

namespace zel::msg {

namespace {

constexpr int32_t kNoNumberKey = 9999999;

[[noreturn]] void overflow() {
    throw ZelError(kErrOverflow, "Overflow", "MListView.SortKeyOf");
}

int32_t toKey(double value) {
    if (!std::isfinite(value))
        overflow();
    const long rounded = roundHalfEven(value);
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        overflow();
    return static_cast<int32_t>(rounded);
}

// The date formats of the locale with both year widths, and "dd MMM yyyy".
QStringList dateFormats(const QLocale& locale) {
    QStringList out;
    for (QString f :
         {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat)}) {
        out << f;
        if (f.contains(QLatin1String("yyyy")))
            out << QString(f).replace(QLatin1String("yyyy"), QLatin1String("yy"));
        else if (f.contains(QLatin1String("yy")))
            out << QString(f).replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    out << QStringLiteral("dd MMM yyyy");
    return out;
}

QStringList timeFormats(const QLocale& locale) {
    return {locale.timeFormat(QLocale::ShortFormat),
            locale.timeFormat(QLocale::LongFormat),
            QStringLiteral("HH:mm"),
            QStringLiteral("HH:mm:ss"),
            QStringLiteral("h:mm AP"),
            QStringLiteral("h:mm:ss AP")};
}

// The date and time the text holds, or an invalid one.
QDateTime readDate(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    for (const QString& d : dateFormats(locale)) {
        QDate date = locale.toDate(t, d);
        QTime time(0, 0);
        if (!date.isValid()) {
            for (const QString& tf : timeFormats(locale)) {
                const QDateTime dt = locale.toDateTime(t, d + QLatin1Char(' ') + tf);
                if (dt.isValid()) {
                    date = dt.date();
                    time = dt.time();
                    break;
                }
            }
        }
        if (!date.isValid())
            continue;
        // A two-digit year below 30 is of this century, as users write them.
        if (!d.contains(QLatin1String("yyyy")) && date.year() < 1930)
            date = date.addYears(100);
        return QDateTime(date, time);
    }
    return {};
}

} // namespace

long roundHalfEven(double value) {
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
    const QDateTime when = readDate(text, locale);
    if (when.isValid()) {
        const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(when.date())) +
                            when.time().msecsSinceStartOfDay() / 86400000.0;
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
    long gap = roundHalfEven(n / 2.0);
    while (gap > 0) {
        for (long i = gap; i <= n - 1; ++i) {
            long j = i - gap + 1;
            while (j > 0) {
                const int a = static_cast<int>(j);
                const int b = static_cast<int>(j + gap);
                // A comparison that fails counts as in order.
                bool inOrder = true;
                resumeAfterError("MListView", "ShellSortItems: compare", [&] {
                    const int32_t ka = SortKeyOf(rows.cell(a), locale);
                    const int32_t kb = SortKeyOf(rows.cell(b), locale);
                    inOrder = rows.sortOrder() == 0 ? ka < kb : kb < ka;
                });
                if (inOrder)
                    break;
                resumeAfterError("MListView", "ShellSortItems: exchange",
                                 [&] { rows.exchange(a, b); });
                j -= gap;
            }
        }
        gap = roundHalfEven(gap / 2.0);
    }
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

// The two rows move as they are (key, texts, icons, tooltip, selection).
void ListViewRows::exchange(int a, int b) {
    if (a > b)
        std::swap(a, b);
    if (a < 1 || b > count() || a == b)
        throw ZelError(kErrSubscript, "Subscript out of range", "MListView.ShellSortItems");
    QTreeWidgetItem* current = list_.currentItem();
    QTreeWidgetItem* lower = list_.topLevelItem(b - 1);
    QTreeWidgetItem* upper = list_.topLevelItem(a - 1);
    const bool lowerSelected = lower->isSelected();
    const bool upperSelected = upper->isSelected();
    list_.takeTopLevelItem(b - 1);
    list_.takeTopLevelItem(a - 1);
    list_.insertTopLevelItem(a - 1, lower);
    list_.insertTopLevelItem(b - 1, upper);
    lower->setSelected(lowerSelected);
    upper->setSelected(upperSelected);
    if (current == lower || current == upper)
        list_.setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void ListViewRows::refresh() {
    list_.viewport()->update();
}

} // namespace zel::msg
