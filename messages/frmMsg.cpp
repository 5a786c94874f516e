/*
 * Shows message records as rows of a three-column list, newest on top. rows_ maps each row's key,
 * "m" plus the record's id, to its row, so finding a row needs no scan. Each single removal goes
 * through removeRow, which keeps the map in step with the list, and MsgClear empties both
 * together. Adding and removing run their steps through resumeAfterError, so a failing step leaves
 * the others to run. A double click on the list's viewport sends the host a read command for the
 * selected row's id.
 */
#include "messages/frmMsg.h"

#include "platform/twips/ScreenTwips.h"
#include "shared/ZelError.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>

namespace zel::msg {

namespace {

// Each row keeps its key ("m" and the id) as the host's bytes.
constexpr int kKeyRole = Qt::UserRole;

std::string keyOf(const QTreeWidgetItem* item) {
    return item->data(0, kKeyRole).toByteArray().toStdString();
}

} // namespace

frmMsg::frmMsg(const MsgServices& services)
    : MsgPopup(services, QStringLiteral("Messages"), QSize(4710, 1380), "frmMsg") {
    lvMsg_ = new QTreeWidget(this);
    lvMsg_->setObjectName(QStringLiteral("lvMsg"));
    lvMsg_->setColumnCount(3);
    lvMsg_->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("From"), QStringLiteral("Message")});
    lvMsg_->setRootIsDecorated(false);
    lvMsg_->setUniformRowHeights(true);
    lvMsg_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMsg_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {700, 700, 3440};
    for (int c = 0; c < 3; ++c)
        lvMsg_->setColumnWidth(c, twips::pixelsFromTwipsX(widths[c]));
    lvMsg_->viewport()->installEventFilter(this);
    // The list fills the client area with equal margins all round (none).
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvMsg_);
}

frmMsg::~frmMsg() = default;

QTreeWidgetItem* frmMsg::findKey(const std::string& key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
}

void frmMsg::removeRow(QTreeWidgetItem* row) {
    if (!row)
        return;
    // Erasing by the row's own stored key keeps rows_ in step with the list; a null row, as
    // findKey gives for an unknown key, does nothing.
    rows_.erase(keyOf(row));
    delete row;
}

std::string frmMsg::messageId(int r) const {
    const QTreeWidgetItem* item = lvMsg_->topLevelItem(r);
    // The leading "m" is cut off to give the host's id; an index with no row gives an empty
    // string.
    return item ? keyOf(item).substr(1) : std::string();
}

void frmMsg::AddMessage(const std::string& sMsg) {
    const std::vector<std::string> fields = splitRecord(sMsg);
    // A record without an id, or an id listed already, changes nothing at
    // all: a message the host sends again is not listed twice.
    if (fields.empty() || findKey("m" + fields[0]))
        return;
    QTreeWidgetItem* row = nullptr;
    const bool added = resumeAfterError(source_, "AddMessage: add the row", [&] {
        const std::string key = "m" + fields[0];
        row = new QTreeWidgetItem;
        row->setData(0, kKeyRole, QByteArray::fromStdString(key));
        // The first row goes at the end of the empty list, every later one on top.
        lvMsg_->insertTopLevelItem(0, row);
        rows_[key] = row;
        // Rows go in at the top, so the bottom row is the oldest; it goes once the list passes
        // kMaxRows.
        if (lvMsg_->topLevelItemCount() > kMaxRows)
            removeRow(lvMsg_->topLevelItem(lvMsg_->topLevelItemCount() - 1));
    });
    // When adding the row failed, no text is set and nothing is announced.
    if (!added)
        return;
    // Fields 1 to 3 fill Time, From and Message; a record of only two fields fills Time alone.
    for (int c = 0; c < 3; ++c) {
        if (static_cast<size_t>(c) + 1 < fields.size())
            row->setText(c, hostText(fields[static_cast<size_t>(c) + 1]));
    }
    announce();
}

void frmMsg::RemoveMessage(const std::string& sKey) {
    // The window is enabled again on both paths below, even when the removal failed.
    resumeAfterError(source_, "RemoveMessage: disable", [&] { setEnabled(false); });
    resumeAfterError(source_, "RemoveMessage: remove the row",
                     [&] { removeRow(findKey("m" + sKey)); });
    if (rowCount() == 0) {
        resumeAfterError(source_, "RemoveMessage: hide", [&] { HideWindow(); });
        resumeAfterError(source_, "RemoveMessage: enable", [&] { setEnabled(true); });
        return;
    }
    resumeAfterError(source_, "RemoveMessage: enable", [&] { setEnabled(true); });
    resumeAfterError(source_, "RemoveMessage: PlaceInCorner", [&] { PlaceInCorner(); });
    resumeAfterError(source_, "RemoveMessage: SetTopmost", [&] { SetTopmost(true); });
    resumeAfterError(source_, "RemoveMessage: show", [&] { ShowWithoutActivation(); });
}

void frmMsg::MsgClear() {
    HideWindow();
    // The map is cleared along with the list so that no key points at a deleted item; an id sent
    // again afterwards is listed anew.
    rows_.clear();
    lvMsg_->clear();
}

void frmMsg::lvMsg_DblClick() {
    const QList<QTreeWidgetItem*> selected = lvMsg_->selectedItems();
    if (selected.isEmpty())
        return;
    // A selection with no parent to send to is an error, which the event filter traces and drops.
    if (!oClientParent_)
        throw ZelError(91, "Object variable or With block variable not set",
                       "frmMsg.lvMsg_DblClick");
    // The key without its "m" is the id, so a row keyed "m42" sends "MSG MR 42".
    oClientParent_->SendCommand("MSG MR " + keyOf(selected.front()).substr(1));
}

bool frmMsg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvMsg_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Busy is held for the handler's length, and clsMsg discards a busy window through
        // deleteLater instead of deleting it at once.
        Busy busy(*this);
        // Nothing may leave an event handler: a failure is traced and dropped.
        resumeAfterError(source_, "lvMsg_DblClick", [&] { lvMsg_DblClick(); });
    }
    return MsgPopup::eventFilter(watched, event);
}

} // namespace zel::msg
