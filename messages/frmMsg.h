// The message pop-up: one row per message, newest first, keyed by message
// id so that a message listed once is never listed twice. A double-click
// tells the host the message was read ("MSG MR " and the id).
#pragma once

#include "messages/MsgPopup.h"

#include <QTreeWidget>

#include <map>
#include <string>

namespace zel::msg {

class frmMsg : public MsgPopup {
    Q_OBJECT
public:
    // Rows kept at most; beyond it the oldest row goes.
    static constexpr int kMaxRows = 5000;

    explicit frmMsg(const MsgServices& services);
    ~frmMsg() override;

    // Adds one "|"-separated record: id, time, sender, text.
    void AddMessage(const std::string& sMsg);
    // Removes the row of message sKey.
    void RemoveMessage(const std::string& sKey);
    void MsgClear() override;

    // The host's services for the double-click's command; null takes them away.
    void setClientParent(IClientParent* parent) { oClientParent_ = ZelPtr<IClientParent>(parent); }

    QTreeWidget& lvMsg() { return *lvMsg_; }
    int rowCount() const { return lvMsg_->topLevelItemCount(); }
    // Row r's key without its "m" (the message id, as the host sent it).
    std::string messageId(int r) const;

    // A double-click on the list: the selected row is marked read at the host.
    void lvMsg_DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* findKey(const std::string& key) const;

    void removeRow(QTreeWidgetItem* row);

    QTreeWidget* lvMsg_;
    std::map<std::string, QTreeWidgetItem*> rows_; // by key: the list's rows
    ZelPtr<IClientParent> oClientParent_;
};

} // namespace zel::msg
