#include "messages/frmInstantMsg.h"

#include "shared/ZelError.h"

#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace zel::msg {

namespace {

// The box's form of a text: each CR LF one line break.
QString boxText(const QString& text) {
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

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
        const qsizetype before = text_.size();
        text_ += entry;
        qsizetype cut = 0;
        if (text_.size() > kMaxText) {
            // The oldest whole lines go first.
            const qsizetype found = text_.indexOf(QStringLiteral("\r\n"), text_.size() - kMaxText);
            cut = found < 0 ? text_.size() - kMaxText : found;
            if (text_.at(cut - 1) == QLatin1Char('\r') && text_.at(cut) == QLatin1Char('\n'))
                ++cut; // a line break goes whole
        }
        // The box changes at its two ends only, so that it lays out nothing
        // again but the new message: first its oldest lines go (each CR LF
        // is one character there), then the message is appended.
        QTextDocument* box = lvMsg_->document();
        if (cut > 0) {
            const qsizetype gone = std::min(cut, before);
            const qsizetype breaks = QStringView(text_).left(gone).count(QStringLiteral("\r\n"));
            QTextCursor head(box);
            head.setPosition(static_cast<int>(gone - breaks), QTextCursor::KeepAnchor);
            head.removeSelectedText();
        }
        QTextCursor end(box);
        end.movePosition(QTextCursor::End);
        end.insertText(boxText(text_.mid(std::max(cut, before))));
        text_.remove(0, cut);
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
