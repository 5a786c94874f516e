// The message browser: the host's message folders in a tree on the left,
// the chosen folder's messages in a sortable list at the top right, the
// chosen message's text in a line viewer below it and an attachment list at
// the bottom right, with two draggable splitters.
//
// It holds only what the host's "MFOLD", "MLST" and "MDET" records gave it,
// and every click asks the host for more with an "MSG" command. While it is
// the active window, new messages are listed here and not popped up.
//
// Message text: an "MDET" record is "flag|rows" and may go on with
// "|first|row text|row text...", the rows of the selected message from row
// first on. The browser asks for the rows that fit when a message is
// clicked, and for the rows it lacks when they come into view
// ("MSG DET id first count"); each range once per selected message. A
// record with first row 1 starts a new text; one whose first row is above 1
// answers the request for the rows from there, matched by its first row. A
// record without a first row is the header of the message asked for, and
// answers the oldest request for rows still waiting, if any (a host that
// sends only flag and count answers every request that way); with no
// request waiting it starts a new text. Rows a request asked for that its
// answer did not hold are empty.
//
// Positions are kept in twips, as designed, and applied in pixels.
#pragma once

#include "messages/MsgSupport.h"
#include "messages/ucLabel.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace zel::msg {

class frmMsg;

class frmMsgSum : public QWidget {
    Q_OBJECT
public:
    // Rows kept at most in each list; the host's records beyond are dropped.
    static constexpr int kMaxFolders = 1000;
    static constexpr int kMaxMessages = 5000;
    static constexpr int kMaxAttachments = 1000;
    // Requests for missing rows of the message text waiting at once.
    static constexpr int kMaxRowRequests = 4;

    // popup gives the message pop-up (made when needed; null without one).
    explicit frmMsgSum(std::function<frmMsg*()> popup, QWidget* parent = nullptr);
    ~frmMsgSum() override;

    void ShowWindow();
    void UpdateMessageFolder(const std::string& sMsg);
    void UpdateMessageList(const std::string& sMsg);
    void UpdateMessageDetail(const std::string& sMsg);
    void UpdateMessageAttachment(const std::string& sMsg);

    bool bActiveWindow = false;
    void setClientParent(IClientParent* parent) { oClientParent_ = ZelPtr<IClientParent>(parent); }

    // x: the wanted left of the vertical splitter, y: the wanted top of the
    // horizontal one, in twips.
    void ArrangeControls(int x, int y);
    void SortByColumn(int column);

    // Clicks as the user makes them.
    void tvMsgFolder_NodeClick(QTreeWidgetItem* node);
    void lvMsg_ItemClick(QTreeWidgetItem* row);
    void lvMsg_ColumnClick(int column); // 1-based
    // Splitter i (1 vertical, 2 horizontal); x and y in twips relative to it.
    void imgSplitter_MouseDown(int i);
    void imgSplitter_MouseMove(int i, int x, int y);
    void imgSplitter_MouseUp(int i);

    QTreeWidget& tvMsgFolder() { return *tvMsgFolder_; }
    QTreeWidget& lvMsg() { return *lvMsg_; }
    ucLabel& txtMsg() { return *txtMsg_; }
    QTreeWidget& lvAttachment() { return *lvAttachment_; }
    QWidget& imgSplitter(int i) { return *imgSplitter_[i - 1]; }
    QWidget& picSplitter(int i) { return *picSplitter_[i - 1]; }
    // A control's place in twips (left, top, width, height).
    QRect twips(const QWidget& control) const;
    int sortColumn() const { return sortColumn_; }
    int sortState() const { return sortState_; }
    // The key a row or node holds ("DET " id, "LST " id, "ATT " id).
    static std::string keyOf(const QTreeWidgetItem& item);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& control, const QRect& twips);
    int outerWidth() const;
    int outerHeight() const;
    void send(const std::string& command);
    void addMessageRow(const std::vector<std::string>& fields, const std::string& sMsg);
    void startDetail(const std::string& id);
    void askRows(int first, int count);
    void answered(int first, int count);
    void storeRows(const std::vector<std::string>& fields, int first);
    void NumRows(int16_t& n) const;
    void GetLine(int16_t row, QString& text);
    void fetchMissingRows();

    std::function<frmMsg*()> popup_;
    ZelPtr<IClientParent> oClientParent_;
    QTreeWidget* tvMsgFolder_;
    QTreeWidget* lvMsg_;
    ucLabel* txtMsg_;
    QTreeWidget* lvAttachment_;
    QWidget* imgSplitter_[2];
    QWidget* picSplitter_[2];
    std::map<const QWidget*, QRect> twips_;

    std::set<std::string> folderKeys_;
    std::set<std::string> messageKeys_;
    std::set<std::string> attachmentKeys_;

    int16_t sortColumn_ = 0;
    int sortState_ = 0;
    int16_t detailFlag_ = 0;
    int16_t detailRows_ = 0;
    bool dragging_ = false;

    // The message text of the selected message.
    struct RowRange {
        int first;
        int count;
    };
    std::string detailId_;
    bool awaitingDetail_ = false;              // its first record has not come yet
    std::vector<std::optional<QString>> rows_; // index row - 1
    std::vector<RowRange> rowRequests_;        // sent and unanswered, oldest first
    std::vector<bool> rowsAsked_;              // index row - 1: asked for once already
    int firstMissing_ = 0;                     // seen in the last paint, 0 for none
};

// The browser as the plug-in object drives it: the window is made on first
// use and dropped with all it shows when it is closed.
class MsgBrowser : public IMsgBrowser {
public:
    explicit MsgBrowser(std::function<frmMsg*()> popup) : popup_(std::move(popup)) {}
    ~MsgBrowser() override;
    void setClientParent(IClientParent* parent) override;
    bool bActiveWindow() const override;
    void ShowWindow() override;
    void UpdateMessageFolder(const std::string& record) override;
    void UpdateMessageList(const std::string& record) override;
    void UpdateMessageDetail(const std::string& record) override;
    void closeWindow() override;

    // The window, when it is loaded.
    frmMsgSum* window() const { return window_.data(); }

private:
    frmMsgSum& load();

    std::function<frmMsg*()> popup_;
    IClientParent* parent_ = nullptr;
    QPointer<frmMsgSum> window_;
};

} // namespace zel::msg
