/*
 * Builds and drives the message browser window: a folder tree, a message list, a text viewer
 * filled row by row on demand, and an attachment list, each placed in twips with two draggable
 * splitters between them. Host records arrive through the Update methods. A START record empties
 * the matching list; the folder and message END records select the first entry and send its "MSG"
 * command through the client parent. The viewer's text is fetched lazily: rows the viewer lacks
 * while painting are requested in screen-sized pieces, and rowRequests_ and rowsAsked_ match each
 * answer to its request. MsgBrowser creates the window on first use and forwards records to it.
 */
#include "messages/frmMsgSum.h"

#include "messages/MListView.h"
#include "messages/MsgPopup.h"
#include "messages/frmMsg.h"
#include "platform/twips/ScreenTwips.h"
#include "shared/ZelError.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <charconv>

namespace zel::msg {

namespace {

// Each row's key is stored in column 0 under this role as a QByteArray; keyOf reads it back, and a
// row without one gives an empty key.
constexpr int kKeyRole = Qt::UserRole;
// Thickness in twips of both splitter handles; ArrangeControls starts the list this far right of
// the tree's right edge.
constexpr int kSplitterThickness = 40;
// The vertical splitter is kept at least this far from the window's left edge and from its outer
// right edge.
constexpr int kLeastSplitterLeft = 1500;
// The drag bar is kept at least this far, in twips, from either outer edge while it is dragged.
constexpr int kLeastBarPosition = 500;

// The designed places, in twips.
const QRect kTreeDesign(0, 120, 1695, 5775);
// The list, viewer and attachment list share a left edge and width, stacked top to bottom.
const QRect kListDesign(1800, 120, 5655, 1455);
const QRect kViewerDesign(1800, 1680, 5655, 3495);
const QRect kAttachmentDesign(1800, 5280, 5655, 615);
const QSize kClientDesign(8265, 5985);

// Column numbers are 1-based, as header clicks are reported (section + 1); the tree column used is
// always the number minus one, so kAction is column 0.
enum Column { kAction = 1, kDate = 2, kFrom = 3, kSubject = 4 };

// What a message row shows in its action column: text that orders the rows when sorted, a tooltip,
// and an icon.
struct ActionInfo {
    const char* sortText;
    const char* tooltip;
    int picture; // the action code whose picture the row shows
};

// The sort text orders the actions: urgent first, then please note, please
// return call, will call again, returning your call, info, report, and any
// other code last.
ActionInfo actionInfo(int code) {
    // Example: code 3 sorts as "1", ahead of every other action; code 9 falls to the default,
    // sorting as "8" and drawn with the picture of code 4.
    switch (code) {
    case 1:
        return {"3", "Please Return Call", 1};
    case 2:
        return {"4", "Will Call Again", 2};
    case 3:
        return {"1", "Urgent", 3};
    case 4:
        return {"6", "Info", 4};
    case 5:
        return {"5", "Returning your call", 5};
    case 6:
        return {"2", "Please Note", 6};
    case 7:
        return {"7", "Report", 7};
    default:
        return {"8", "Unknown", 4};
    }
}

// A 16-bit whole number as the host writes it (blanks around allowed);
// nothing for anything else.
std::optional<int16_t> toInt16(const std::string& field) {
    // Only spaces are trimmed; an empty or all-blank field gives nothing.
    size_t b = field.find_first_not_of(' ');
    size_t e = field.find_last_not_of(' ');
    if (b == std::string::npos)
        return std::nullopt;
    const char* first = field.data() + b;
    const char* last = field.data() + e + 1;
    // from_chars takes no leading '+', so it is skipped here; " +12 " gives 12, while "70000" or
    // "12a" give nothing.
    if (*first == '+')
        ++first;
    int value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole trimmed text must parse and fit 16 bits, so a trailing character or an
    // out-of-range value is refused.
    if (ec != std::errc() || ptr != last || value < INT16_MIN || value > INT16_MAX)
        return std::nullopt;
    return static_cast<int16_t>(value);
}

// Like toInt16, but a field that does not parse throws error 13, with source naming the caller.
int16_t requireInt16(const std::string& field, const char* source) {
    const std::optional<int16_t> v = toInt16(field);
    if (!v)
        throw ZelError(13, "Type mismatch", source);
    return *v;
}

// The seven action pictures: a disc in the action's colour with its mark.
QIcon actionPicture(int code) {
    // Indexed by code - 1, so code must be 1 to 7; actionInfo only ever returns pictures in that
    // range.
    static const QColor colours[] = {Qt::darkGreen, Qt::darkCyan,   Qt::red,        Qt::blue,
                                     Qt::darkGreen, Qt::darkYellow, Qt::darkMagenta};
    static const char* marks[] = {"R", "W", "!", "i", "C", "N", "P"};
    // A new 16 by 16 pixmap is painted on every call: a 14-pixel disc inset by one pixel, with a
    // bold 10-pixel white letter centred on it.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours[code - 1]);
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(marks[code - 1]));
    return QIcon(pm);
}

// Builds a flat, single-selection, read-only list with clickable headers; widths are given in
// twips per column and converted to pixels.
QTreeWidget* reportList(QWidget* parent, const char* name, const QStringList& columns,
                        const std::vector<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    for (size_t c = 0; c < widths.size(); ++c)
        list->setColumnWidth(static_cast<int>(c), twips::pixelsFromTwipsX(widths[c]));
    return list;
}

// The new item has no list yet; it is owned once the caller adds it to one.
QTreeWidgetItem* withKey(const std::string& key) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, kKeyRole, QByteArray::fromStdString(key));
    return item;
}

} // namespace

std::string frmMsgSum::keyOf(const QTreeWidgetItem& item) {
    return item.data(0, kKeyRole).toByteArray().toStdString();
}

// ------------------------------------------------------------------ load

frmMsgSum::frmMsgSum(std::function<frmMsg*()> popup, QWidget* parent)
    : QWidget(parent, Qt::Window), popup_(std::move(popup)) {
    setObjectName(QStringLiteral("frmMsgSum"));
    setWindowTitle(QStringLiteral("Messages"));

    // The folder tree is a flat list: no header and no root decoration.
    tvMsgFolder_ = new QTreeWidget(this);
    tvMsgFolder_->setObjectName(QStringLiteral("tvMsgFolder"));
    tvMsgFolder_->setHeaderHidden(true);
    tvMsgFolder_->setRootIsDecorated(false);
    tvMsgFolder_->setSelectionMode(QAbstractItemView::SingleSelection);

    lvMsg_ = reportList(this, "lvMsg",
                        {QStringLiteral("Action"), QStringLiteral("Date"), QStringLiteral("From"),
                         QStringLiteral("Subject")},
                        {300, 900, 1440, 3440});
    lvMsg_->setIconSize(QSize(16, 16));

    txtMsg_ = new ucLabel(this);
    txtMsg_->setObjectName(QStringLiteral("txtMsg"));
    // The viewer asks for the row count and each line through these, and after painting calls
    // fetchMissingRows to request the lines it lacked.
    txtMsg_->onNumRows = [this](int16_t& n) { NumRows(n); };
    txtMsg_->onGetLine = [this](int16_t row, QString& text) { GetLine(row, text); };
    txtMsg_->onRowsPainted = [this] { fetchMissingRows(); };

    lvAttachment_ = reportList(
        this, "lvAttachment",
        {QStringLiteral("Icon"), QStringLiteral("Attachment Name"), QStringLiteral("Type")},
        {300, 3440, 1000});

    // Index 0 is the vertical splitter, 1 the horizontal one. imgSplitter_ is the handle that
    // takes the mouse through eventFilter; picSplitter_ is the grey bar shown only while a handle
    // is dragged.
    for (int i = 0; i < 2; ++i) {
        imgSplitter_[i] = new QWidget(this);
        imgSplitter_[i]->setObjectName(QStringLiteral("imgSplitter%1").arg(i + 1));
        imgSplitter_[i]->setCursor(i == 0 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        imgSplitter_[i]->installEventFilter(this);
        picSplitter_[i] = new QWidget(this);
        picSplitter_[i]->setObjectName(QStringLiteral("picSplitter%1").arg(i + 1));
        QPalette pal = picSplitter_[i]->palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        picSplitter_[i]->setPalette(pal);
        picSplitter_[i]->setAutoFillBackground(true);
        picSplitter_[i]->hide();
    }

    // Every control goes through place, so twips_ holds its twip rectangle for ArrangeControls to
    // read back.
    place(*tvMsgFolder_, kTreeDesign);
    place(*lvMsg_, kListDesign);
    place(*txtMsg_, kViewerDesign);
    place(*lvAttachment_, kAttachmentDesign);
    place(*imgSplitter_[0], QRect(0, kTreeDesign.y(), kSplitterThickness, kTreeDesign.height()));
    place(*imgSplitter_[1], QRect(kListDesign.x(), 0, kListDesign.width(), kSplitterThickness));
    // The drag bars get their real rectangles only when a drag starts.
    place(*picSplitter_[0], QRect(0, 0, 0, 0));
    place(*picSplitter_[1], QRect(0, 0, 0, 0));

    // Each handler runs inside resumeAfterError, named by form and handler.
    connect(tvMsgFolder_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        resumeAfterError("frmMsgSum", "tvMsgFolder_NodeClick",
                         [&] { tvMsgFolder_NodeClick(node); });
    });
    connect(lvMsg_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) {
        resumeAfterError("frmMsgSum", "lvMsg_ItemClick", [&] { lvMsg_ItemClick(row); });
    });
    connect(lvMsg_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Header sections are 0-based; adding one gives the Column numbering SortByColumn expects.
        resumeAfterError("frmMsgSum", "lvMsg_ColumnClick", [&] { lvMsg_ColumnClick(section + 1); });
    });

    // Load: the splitters at the panes' edges, an empty viewer, inactive.
    QRect s1 = twips(*imgSplitter_[0]);
    // The vertical handle moves to the tree's right edge (0 + 1695 = 1695) and the horizontal one
    // to the list's bottom (120 + 1455 = 1575).
    s1.moveLeft(kTreeDesign.x() + kTreeDesign.width());
    place(*imgSplitter_[0], s1);
    QRect s2 = twips(*imgSplitter_[1]);
    s2.moveTop(kListDesign.y() + kListDesign.height());
    place(*imgSplitter_[1], s2);
    txtMsg_->ClearDisplay();
    bActiveWindow = false;

    resize(twips::pixelsFromTwipsX(kClientDesign.width()),
           twips::pixelsFromTwipsY(kClientDesign.height()));
    // With the design size of 8265 by 5985 twips, this arranges the panes around x = 1695 and y =
    // 1575.
    ArrangeControls(twips(*imgSplitter_[0]).x(), twips(*imgSplitter_[1]).y());
}

frmMsgSum::~frmMsgSum() = default;

// ------------------------------------------------------------- geometry

QRect frmMsgSum::twips(const QWidget& control) const {
    // A control never placed gives an empty rectangle.
    auto it = twips_.find(&control);
    return it == twips_.end() ? QRect() : it->second;
}

// A negative size is refused, as the window system refuses it.
void frmMsgSum::place(QWidget& control, const QRect& t) {
    if (t.width() < 0 || t.height() < 0)
        throw ZelError(380, "Invalid property value", "frmMsgSum.ArrangeControls");
    twips_[&control] = t;
    // Both edges are converted and then subtracted, so controls that share an edge in twips also
    // meet in pixels despite rounding.
    const int left = twips::pixelsFromTwipsX(t.x());
    const int top = twips::pixelsFromTwipsY(t.y());
    control.setGeometry(left, top, twips::pixelsFromTwipsX(t.x() + t.width()) - left,
                        twips::pixelsFromTwipsY(t.y() + t.height()) - top);
}

// The frame includes the window border, so both sizes are the outer window size in twips.
int frmMsgSum::outerWidth() const {
    return static_cast<int>(twips::twipsFromPixelsX(frameGeometry().width()));
}

int frmMsgSum::outerHeight() const {
    return static_cast<int>(twips::twipsFromPixelsY(frameGeometry().height()));
}

// x is the wanted left of the vertical splitter and y the top of the horizontal one, both in
// twips. Each step runs in resumeAfterError, so a step whose place throws leaves that control
// where it was and the later steps still run.
void frmMsgSum::ArrangeControls(int x, int y) {
    const char* src = "frmMsgSum.ArrangeControls";
    const QRect tree = twips(*tvMsgFolder_);
    int treeWidth = tree.width();
    QRect list = twips(*lvMsg_);
    resumeAfterError(src, "clamp", [&] {
        // With an outer width of 8265, x is held between 1500 and 6765.
        if (x < kLeastSplitterLeft)
            x = kLeastSplitterLeft;
        if (outerWidth() - kLeastSplitterLeft < x)
            x = outerWidth() - kLeastSplitterLeft;
    });
    resumeAfterError(src, "tree width", [&] {
        // Example: x = 1695 gives a tree 1695 wide; the list then starts at 1735, is 8265 - 1735 -
        // 140 = 6390 wide and 1575 - 120 = 1455 tall.
        treeWidth = x - tree.x();
        place(*tvMsgFolder_, QRect(tree.x(), tree.y(), treeWidth, tree.height()));
    });
    resumeAfterError(src, "list", [&] {
        list.moveLeft(treeWidth + kSplitterThickness);
        list.setWidth(outerWidth() - list.x() - 140);
        list.setHeight(y - list.y());
        place(*lvMsg_, list);
    });
    // Read back so the later steps use where the list actually is, even if the list step failed.
    list = twips(*lvMsg_);
    resumeAfterError(src, "vertical splitter", [&] {
        QRect s = twips(*imgSplitter_[0]);
        place(*imgSplitter_[0], QRect(tree.x() + treeWidth, tree.y(), s.width(), tree.height()));
    });
    resumeAfterError(src, "horizontal splitter", [&] {
        QRect s = twips(*imgSplitter_[1]);
        place(*imgSplitter_[1],
              QRect(list.x(), list.y() + list.height(), list.width(), s.height()));
    });
    QRect viewer = twips(*txtMsg_);
    resumeAfterError(src, "viewer", [&] {
        const QRect s = twips(*imgSplitter_[1]);
        // The viewer sits just under the horizontal splitter, aligned with the list.
        viewer = QRect(list.x(), s.y() + s.height(), list.width(), viewer.height());
        place(*txtMsg_, viewer);
    });
    resumeAfterError(src, "viewer height", [&] {
        QRect att = twips(*lvAttachment_);
        // The viewer's bottom is set by the tree's height. Example: tree height 5775, viewer top
        // 1615 and attachments 615 tall give a viewer 3505 tall, with the attachment list 20 twips
        // below it at 5140.
        if (!lvAttachment_->isHidden()) {
            viewer.setHeight(tree.height() - viewer.y() - att.height() - 40);
            place(*txtMsg_, viewer);
            place(*lvAttachment_, QRect(viewer.x(), viewer.y() + viewer.height() + 20,
                                        viewer.width(), att.height()));
        } else {
            viewer.setHeight(tree.height() - viewer.y());
            place(*txtMsg_, viewer);
        }
    });
}

// A resize keeps both splitter positions and rearranges the panes around them.
void frmMsgSum::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ArrangeControls(twips(*imgSplitter_[0]).x(), twips(*imgSplitter_[1]).y());
}

// -------------------------------------------------------------- splitters

void frmMsgSum::imgSplitter_MouseDown(int i) {
    // i is 1 for the vertical splitter and 2 for the horizontal one; the bar covers the handle at
    // half its thickness.
    const QRect s = twips(*imgSplitter_[i - 1]);
    if (i == 1)
        place(*picSplitter_[0], QRect(s.x(), s.y(), s.width() / 2, s.height() - 20));
    else
        place(*picSplitter_[1], QRect(s.x(), s.y(), s.width() - 20, s.height() / 2));
    picSplitter_[i - 1]->show();
    picSplitter_[i - 1]->raise();
    dragging_ = true;
}

void frmMsgSum::imgSplitter_MouseMove(int i, int x, int y) {
    // Moves before a press on a handle are ignored.
    if (!dragging_)
        return;
    QRect bar = twips(*picSplitter_[i - 1]);
    const int outer = i == 1 ? outerWidth() : outerHeight();
    // x and y are relative to the handle, so they are added to its edge. Example: outer width 8265
    // and p = 9000 put the bar at 7765; p = 200 puts it at 500.
    const int p = i == 1 ? twips(*imgSplitter_[0]).x() + x : twips(*imgSplitter_[1]).y() + y;
    const int at = p < kLeastBarPosition            ? kLeastBarPosition
                   : p <= outer - kLeastBarPosition ? p
                                                    : outer - kLeastBarPosition;
    if (i == 1)
        bar.moveLeft(at);
    else
        bar.moveTop(at);
    place(*picSplitter_[i - 1], bar);
}

void frmMsgSum::imgSplitter_MouseUp(int i) {
    // The bar's place becomes the new splitter position, and ArrangeControls clamps it further.
    if (i == 1)
        ArrangeControls(twips(*picSplitter_[0]).x(), twips(*imgSplitter_[1]).y());
    else
        ArrangeControls(twips(*imgSplitter_[0]).x(), twips(*picSplitter_[1]).y());
    picSplitter_[i - 1]->hide();
    dragging_ = false;
}

bool frmMsgSum::eventFilter(QObject* watched, QEvent* event) {
    // Only the two handles are handled here; events for any other object go to the base class.
    for (int i = 1; i <= 2; ++i) {
        if (watched != imgSplitter_[i - 1])
            continue;
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        // Non-mouse events and right-button events on a handle go on to the base class.
        if (!mouse || mouse->button() == Qt::RightButton)
            break;
        // The position is in the handle's pixels, converted to twips.
        const int x = static_cast<int>(twips::twipsFromPixelsX(mouse->position().x()));
        const int y = static_cast<int>(twips::twipsFromPixelsY(mouse->position().y()));
        resumeAfterError("frmMsgSum", "imgSplitter", [&] {
            if (event->type() == QEvent::MouseButtonPress)
                imgSplitter_MouseDown(i);
            else if (event->type() == QEvent::MouseMove)
                imgSplitter_MouseMove(i, x, y);
            else if (event->type() == QEvent::MouseButtonRelease && dragging_)
                imgSplitter_MouseUp(i);
        });
        // Mouse events on a handle are consumed, so the handle widget itself never sees them.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------- activation

// The flag follows the window's own activation.
void frmMsgSum::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        bActiveWindow = isActiveWindow();
    QWidget::changeEvent(event);
}

void frmMsgSum::ShowWindow() {
    // popup_ may be empty or return null. The pop-up is emptied and hidden, since the browser now
    // shows the messages.
    if (frmMsg* p = popup_ ? popup_() : nullptr) {
        p->MsgClear();
        p->HideWindow();
    }
    bActiveWindow = true;
    show();
    raise();
    activateWindow();
    // A window system that refuses the activation must not leave the flag
    // set: from here on it is the real state, and the activation event sets
    // it again when it comes.
    bActiveWindow = isActiveWindow();
    // The folders are requested only when none are listed yet.
    if (tvMsgFolder_->topLevelItemCount() == 0)
        send("MSG FLD");
}

void frmMsgSum::send(const std::string& command) {
    // Throws error 91 when no host has been given.
    if (!oClientParent_)
        throw ZelError(91, "Object variable or With block variable not set", "frmMsgSum");
    oClientParent_->SendCommand(command);
}

// ---------------------------------------------------------------- records

void frmMsgSum::UpdateMessageFolder(const std::string& sMsg) {
    // Example: fields "X" and "7" add a node shown as X with key "LST 7"; the END record then
    // selects the first node and sends "MSG LST 7".
    const std::vector<std::string> f = splitRecord(sMsg);
    const std::string kind = f.empty() ? std::string() : f[0];
    if (kind == "END") {
        if (tvMsgFolder_->topLevelItemCount() > 0) {
            QTreeWidgetItem* first = tvMsgFolder_->topLevelItem(0);
            tvMsgFolder_->setCurrentItem(first);
            send("MSG " + keyOf(*first));
        }
    } else if (kind == "START") {
        tvMsgFolder_->clear();
        folderKeys_.clear();
    } else {
        const std::string key = "LST " + (f.size() > 1 ? f[1] : std::string());
        // A folder listed twice would be an empty node that sends "MSG ".
        if (folderKeys_.count(key) || tvMsgFolder_->topLevelItemCount() >= kMaxFolders)
            return;
        QTreeWidgetItem* node = withKey(key);
        node->setText(0, hostText(kind));
        tvMsgFolder_->addTopLevelItem(node);
        folderKeys_.insert(key);
    }
}

void frmMsgSum::UpdateMessageList(const std::string& sMsg) {
    const std::vector<std::string> f = splitRecord(sMsg);
    const std::string kind = f.empty() ? std::string() : f[0];
    if (kind == "END") {
        // The arrow of the column sorted last goes with the forgotten column.
        resumeAfterError("frmMsgSum", "UpdateMessageList: remove the arrow",
                         [&] { SetHeaderSortArrow(*lvMsg_, sortColumn_ - 1, 0, false); });
        // With no sorted column remembered, SortByColumn takes kDate as a new column, so it sorts
        // with state 2 (order 1) rather than toggling.
        sortColumn_ = 0;
        SortByColumn(kDate);
        if (lvMsg_->topLevelItemCount() > 0) {
            QTreeWidgetItem* first = lvMsg_->topLevelItem(0);
            lvMsg_->setCurrentItem(first);
            const std::string key = keyOf(*first);
            // The key starts "DET ", so substr(4) leaves the message id; the command carries no
            // row range, so the answer is a header.
            startDetail(key.substr(4));
            send("MSG " + key);
        }
    } else if (kind == "START") {
        lvMsg_->clear();
        messageKeys_.clear();
        txtMsg_->ClearDisplay();
    } else {
        addMessageRow(f, sMsg);
    }
}

void frmMsgSum::addMessageRow(const std::vector<std::string>& f, const std::string& sMsg) {
    // Fields: id, date, sender, subject, action code; the row's key is "DET " and the id.
    const std::string key = "DET " + (f.empty() ? std::string() : f[0]);
    // A message listed twice would be an empty row that sends "MSG ".
    if (messageKeys_.count(key) || lvMsg_->topLevelItemCount() >= kMaxMessages)
        return;
    QTreeWidgetItem* row = withKey(key);
    lvMsg_->addTopLevelItem(row);
    messageKeys_.insert(key);
    // A code that is missing or no 16-bit number is an unknown action.
    const std::optional<int16_t> code = f.size() > 4 ? toInt16(f[4]) : std::nullopt;
    const ActionInfo action = actionInfo(code.value_or(0));
    row->setText(0, QString::fromLatin1(action.sortText));
    row->setToolTip(0, QString::fromLatin1(action.tooltip));
    row->setIcon(0, actionPicture(action.picture));
    // Field c - 1 goes to column c - 1, so the date, sender and subject fields fill columns 1 to
    // 3.
    for (int c : {kDate, kFrom, kSubject}) {
        if (static_cast<size_t>(c - 1) < f.size())
            row->setText(c - 1, hostText(f[static_cast<size_t>(c - 1)]));
    }
    // While the browser is not the active window, the whole record is also given to the pop-up.
    if (!bActiveWindow) {
        if (frmMsg* p = popup_ ? popup_() : nullptr)
            p->AddMessage(sMsg);
    }
}

void frmMsgSum::UpdateMessageAttachment(const std::string& sMsg) {
    const std::vector<std::string> f = splitRecord(sMsg);
    const std::string kind = f.empty() ? std::string() : f[0];
    if (kind == "END") {
        // The list shows only when the message has attachments, and the rearrangement shrinks the
        // viewer to make room for it.
        if (lvAttachment_->topLevelItemCount() > 0)
            lvAttachment_->setVisible(true);
        ArrangeControls(twips(*imgSplitter_[0]).x(), twips(*imgSplitter_[1]).y());
    } else if (kind == "START") {
        lvAttachment_->setVisible(false);
        lvAttachment_->clear();
        attachmentKeys_.clear();
    } else {
        // The first field is the attachment's key; fields 1 and 2 fill the name and type columns,
        // and column 0 stays empty.
        const std::string key = "ATT " + kind;
        if (attachmentKeys_.count(key) || lvAttachment_->topLevelItemCount() >= kMaxAttachments)
            return;
        QTreeWidgetItem* row = withKey(key);
        for (int c : {1, 2}) {
            if (static_cast<size_t>(c) < f.size())
                row->setText(c, hostText(f[static_cast<size_t>(c)]));
        }
        lvAttachment_->addTopLevelItem(row);
        attachmentKeys_.insert(key);
    }
}

// ----------------------------------------------------------- message text

void frmMsgSum::startDetail(const std::string& id) {
    // Starts a new message: its rows are unknown until the header answer comes, and every earlier
    // request is forgotten.
    detailId_ = id;
    awaitingDetail_ = true;
    rowRequests_.clear();
    // Sized to hold any 16-bit row number, so askRows and GetLine can index any row the host may
    // count.
    rowsAsked_.assign(static_cast<size_t>(INT16_MAX), false);
}

// Notes a request for count rows from first on as sent.
void frmMsgSum::askRows(int first, int count) {
    rowRequests_.push_back({first, count});
    // Rows beyond rowsAsked_ or below 1 are not marked.
    const int last = std::min<int>(first + count - 1, static_cast<int>(rowsAsked_.size()));
    for (int r = std::max(first, 1); r <= last; ++r)
        rowsAsked_[static_cast<size_t>(r - 1)] = true;
}

// The rows of an answered request that its answer did not hold are empty,
// so they are not asked for again.
void frmMsgSum::answered(int first, int count) {
    // Bounded by the message's row count; rows already held keep their text.
    const int last = std::min<int>(first + count - 1, detailRows_);
    for (int r = std::max(first, 1); r <= last; ++r) {
        if (!rows_[static_cast<size_t>(r - 1)])
            rows_[static_cast<size_t>(r - 1)] = QString();
    }
}

void frmMsgSum::UpdateMessageDetail(const std::string& sMsg) {
    const std::vector<std::string> f = splitRecord(sMsg);
    const char* src = "frmMsgSum.UpdateMessageDetail";
    // Fields: flag, row count, first row, then row texts from field 3; a record of two fields or
    // fewer has no first row and counts as starting at row 1.
    const bool namesFirst = f.size() > 2;
    const int first = namesFirst ? requireInt16(f[2], src) : 1;
    if (first > 1) {
        // Rows asked for on a scroll: kept when this browser asked for them
        // for the message shown.
        auto request = std::find_if(rowRequests_.begin(), rowRequests_.end(),
                                    [&](const RowRange& r) { return r.first == first; });
        // Dropped while a header is awaited or when no request began at this row, so an answer for
        // an earlier message cannot fill this one.
        if (awaitingDetail_ || request == rowRequests_.end())
            return;
        const RowRange range = *request;
        rowRequests_.erase(request);
        storeRows(f, first);
        answered(range.first, range.count);
        txtMsg_->RefreshDisplay();
        return;
    }
    const int16_t flag = requireInt16(f.size() > 0 ? f[0] : std::string(), src);
    // A zero flag means no rows, and the count field is then not read.
    const int16_t rows = flag != 0 ? requireInt16(f.size() > 1 ? f[1] : std::string(), src) : 0;
    // Without a first row, once the message's header came: the answer to
    // the oldest request waiting, holding none of its rows.
    if (!namesFirst && !awaitingDetail_ && !rowRequests_.empty()) {
        const RowRange range = rowRequests_.front();
        rowRequests_.erase(rowRequests_.begin());
        answered(range.first, range.count);
        txtMsg_->RefreshDisplay();
        return;
    }
    detailFlag_ = flag;
    // A negative count is held as no rows.
    detailRows_ = std::max<int16_t>(rows, 0);
    rows_.assign(static_cast<size_t>(detailRows_), std::nullopt);
    storeRows(f, 1);
    if (namesFirst) {
        // It answers a request for the rows from row 1, if one waits, and
        // holds the rows that fit: what it did not hold is empty.
        auto request = std::find_if(rowRequests_.begin(), rowRequests_.end(),
                                    [](const RowRange& r) { return r.first == 1; });
        if (request != rowRequests_.end())
            rowRequests_.erase(request);
        // Example: "1|12|1|a|b" keeps 12 rows, rows 1 and 2 hold a and b, and rows 3 to the
        // screen's line count (at most 12) become empty.
        answered(1, txtMsg_->MaxLinesOnScreen());
    } else if (awaitingDetail_ && !rowRequests_.empty()) {
        // The header of a clicked message, which asked for its first rows.
        const RowRange range = rowRequests_.front();
        rowRequests_.erase(rowRequests_.begin());
        answered(range.first, range.count);
    }
    awaitingDetail_ = false;
    // The viewer restarts with the new count and asks for its lines again.
    txtMsg_->StartDisplay();
}

void frmMsgSum::storeRows(const std::vector<std::string>& f, int first) {
    for (size_t i = 3; i < f.size(); ++i) {
        // Field 3 is row first, field 4 the next row; texts past the row count are dropped.
        const size_t row = static_cast<size_t>(first) + (i - 3);
        if (row > rows_.size())
            break;
        rows_[row - 1] = hostText(f[i]);
    }
}

void frmMsgSum::NumRows(int16_t& n) const {
    n = detailRows_;
}

void frmMsgSum::GetLine(int16_t row, QString& text) {
    // Each paint pass starts at the top row, so firstMissing_ ends as the first row of that pass
    // that is neither held nor asked for.
    if (row == txtMsg_->topRow())
        firstMissing_ = 0;
    text.clear();
    // A row outside 1 to the row count reads as empty and is never fetched.
    if (row < 1 || row > detailRows_ || static_cast<size_t>(row) > rows_.size())
        return;
    const std::optional<QString>& kept = rows_[static_cast<size_t>(row - 1)];
    if (kept)
        text = *kept;
    else if (firstMissing_ == 0 && !(static_cast<size_t>(row) <= rowsAsked_.size() &&
                                     rowsAsked_[static_cast<size_t>(row - 1)]))
        firstMissing_ = row;
}

// Asks the host for the rows from the first one the viewer lacked that was
// never asked for, as many as fit.
void frmMsgSum::fetchMissingRows() {
    const int first = firstMissing_;
    firstMissing_ = 0;
    // No request while a header is awaited, without a host or with no message shown.
    if (first == 0 || awaitingDetail_ || !oClientParent_ || detailId_.empty())
        return;
    // At most kMaxRowRequests requests wait at a time; the rest are found again on a later paint.
    if (static_cast<int>(rowRequests_.size()) >= kMaxRowRequests)
        return;
    const int count = std::max<int>(1, txtMsg_->MaxLinesOnScreen());
    // Example: id 42, first missing row 30 and 20 lines on screen send "MSG DET 42 30 20".
    send("MSG DET " + detailId_ + " " + std::to_string(first) + " " + std::to_string(count));
    askRows(first, count);
}

// ---------------------------------------------------------------- sorting

void frmMsgSum::SortByColumn(int column) {
    if (column == sortColumn_) {
        // Clicking the same column cycles state 0, 2, 1, 0; state 2 sorts with order 1, state 1
        // with order 0, and state 0 removes the arrow without re-sorting.
        sortState_ = sortState_ == 0 ? 2 : sortState_ == 2 ? 1 : 0;
    } else {
        // A new column starts at state 2, and the old column's arrow goes.
        sortState_ = 2;
        if (sortColumn_ > 0)
            SetHeaderSortArrow(*lvMsg_, sortColumn_ - 1, 0, false);
    }
    const int k = column - 1;
    if (sortState_ != 0) {
        int sortKey = k;
        const int order = sortState_ == 1 ? 0 : 1;
        if (column == kAction || column == kFrom || column == kSubject) {
            // The list's text sort orders the rows present; rows added
            // later go at the end until the list's end sorts it by date.
            lvMsg_->sortItems(k, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        } else if (column == kDate) {
            ListViewRows rows(*lvMsg_, k, order);
            ShellSortItems(rows);
        } else {
            sortKey = 0;
        }
        SetHeaderSortArrow(*lvMsg_, sortKey, order, true);
    } else {
        SetHeaderSortArrow(*lvMsg_, k, 0, false);
    }
    sortColumn_ = static_cast<int16_t>(column);
}

// ----------------------------------------------------------------- clicks

void frmMsgSum::tvMsgFolder_NodeClick(QTreeWidgetItem* node) {
    if (node)
        send("MSG " + keyOf(*node));
}

void frmMsgSum::lvMsg_ItemClick(QTreeWidgetItem* row) {
    if (!row)
        return;
    const std::string key = keyOf(*row);
    // Only the clicked message's rows 1 to the screen's line count are asked for; later rows come
    // as the viewer scrolls to them.
    startDetail(key.substr(4));
    const int fit = txtMsg_->MaxLinesOnScreen();
    send("MSG " + key + " 1 " + std::to_string(fit));
    askRows(1, fit);
}

void frmMsgSum::lvMsg_ColumnClick(int column) {
    SortByColumn(column);
}

// ---------------------------------------------------------------- browser

MsgBrowser::~MsgBrowser() {
    closeWindow();
}

frmMsgSum& MsgBrowser::load() {
    // The window is created only when window_ is empty, and it deletes itself when closed.
    if (!window_) {
        window_ = new frmMsgSum(popup_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The host is given again on every use, so a window made before setClientParent still gets it.
    window_->setClientParent(parent_);
    return *window_;
}

void MsgBrowser::setClientParent(IClientParent* parent) {
    parent_ = parent;
    if (window_)
        window_->setClientParent(parent);
}

bool MsgBrowser::bActiveWindow() const {
    // Without a window, the browser counts as not active.
    return window_ && window_->bActiveWindow;
}

void MsgBrowser::ShowWindow() {
    load().ShowWindow();
}

void MsgBrowser::UpdateMessageFolder(const std::string& record) {
    load().UpdateMessageFolder(record);
}

void MsgBrowser::UpdateMessageList(const std::string& record) {
    load().UpdateMessageList(record);
}

void MsgBrowser::UpdateMessageDetail(const std::string& record) {
    load().UpdateMessageDetail(record);
}

void MsgBrowser::closeWindow() {
    frmMsgSum* w = window_.data();
    // window_ is cleared before the delete, and the delete is done only while an application
    // object exists.
    window_ = nullptr;
    if (w && QCoreApplication::instance())
        delete w;
}

} // namespace zel::msg
