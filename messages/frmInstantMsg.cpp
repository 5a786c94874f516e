#include "messages/frmInstantMsg.h"

#include "shared/ZelError.h"

#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextDocument>

namespace zel::msg {

frmInstantMsg::frmInstantMsg(const MsgServices& services)
    : MsgPopup(services, QStringLiteral("Instant Message"), QSize(4725, 1410), "frmInstantMsg") {
    lvMsg_ = new QPlainTextEdit(this);
    lvMsg_->setObjectName(QStringLiteral("lvMsg"));
    lvMsg_->setReadOnly(true);
    lvMsg_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvMsg_);
}

frmInstantMsg::~frmInstantMsg() = default;

void frmInstantMsg::AddMessage(const std::string& sMsg) {
    const std::vector<std::string> fields = splitRecord(sMsg);
    resumeAfterError(source_, "AddMessage: append", [&] {
        if (fields.size() < 4)
            raiseSubscript("frmInstantMsg.AddMessage");
        const QString entry = QStringLiteral("\r\n----> ") + hostText(fields[1]) +
                              QLatin1Char(' ') + hostText(fields[2]) +
                              QStringLiteral(" <-----\r\n") + hostText(fields[3]);
        text_ += entry;
        if (text_.size() <= kMaxText) {
            QTextCursor end(lvMsg_->document());
            end.movePosition(QTextCursor::End);
            end.insertText(QString(entry).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            return;
        }
        // The oldest whole lines go first.
        const qsizetype cut = text_.indexOf(QStringLiteral("\r\n"), text_.size() - kMaxText);
        text_.remove(0, cut < 0 ? text_.size() - kMaxText : cut);
        lvMsg_->setPlainText(QString(text_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    });
    resumeAfterError(source_, "AddMessage: caret to the end", [&] {
        lvMsg_->moveCursor(QTextCursor::End);
        lvMsg_->ensureCursorVisible();
    });
    announce();
}

void frmInstantMsg::MsgClear() {
    HideWindow();
    text_.clear();
    lvMsg_->clear();
}

} // namespace zel::msg
