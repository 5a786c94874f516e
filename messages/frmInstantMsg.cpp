#include "messages/frmInstantMsg.h"

#include "shared/ZelError.h"

#include <QHBoxLayout>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace zel::msg {

namespace {

// A break the box may wrap a line at; it draws nothing.
constexpr char16_t kWrapPoint = u'\u200B';
// A run of more characters than this without a blank is a very long word:
// it gets a wrap point every kWrapEvery characters. Wrapping a word that
// fits no line looks for the word's end at every line, so a word of 60 KB
// took a second; with wrap points each line looks no further than the next
// one. Shorter words still go whole to the next line.
constexpr qsizetype kLongWord = 256;
constexpr qsizetype kWrapEvery = 8;

// Where the box may wrap a line of host text by itself.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

// The box's form of a text: each CR LF one line break, and wrap points in
// very long words.
QString boxText(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / kWrapEvery);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        const QStringView word = text.mid(i, end - i);
        if (word.size() > kLongWord) {
            for (qsizetype k = 0; k < word.size(); k += kWrapEvery) {
                if (k > 0)
                    out += QChar(kWrapPoint);
                out += word.mid(k, kWrapEvery);
            }
        } else {
            out += word;
        }
        if (end < text.size()) {
            // CR LF is one line break; any other blank stays as it is.
            if (text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
                text[end + 1] == QLatin1Char('\n'))
                ++end;
            out += text[end];
        }
        i = end + 1;
    }
    return out;
}

// The text box; what the user copies from it leaves the wrap points out.
class InstantTextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selection().toPlainText().remove(QChar(kWrapPoint)));
        return data;
    }
};

// The line breaks of a text as the box makes them: CR LF, a CR or an LF.
int lineBreaks(QStringView text) {
    int breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            ++breaks;
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (text[i] == QLatin1Char('\n')) {
            ++breaks;
        }
    }
    return breaks;
}

// Where the box's text stands for the first `gone` characters of the kept
// text: the end of its old text when they are all of it (the new message
// alone is kept), else, since the kept text then goes on at a line break,
// the end of the box's line that holds their end.
int boxPosition(const QTextDocument& box, QStringView kept, qsizetype gone, qsizetype before) {
    if (gone >= before)
        return box.characterCount() - 1;
    const QTextBlock line = box.findBlockByNumber(lineBreaks(kept.left(gone)));
    return line.position() + line.length() - 1;
}

} // namespace

frmInstantMsg::frmInstantMsg(const MsgServices& services)
    : MsgPopup(services, QStringLiteral("Instant Message"), QSize(4725, 1410), "frmInstantMsg") {
    lvMsg_ = new InstantTextBox(this);
    lvMsg_->setObjectName(QStringLiteral("lvMsg"));
    lvMsg_->setReadOnly(true);
    // Nothing in a read-only box can be undone: without this its document
    // keeps every line removed from its head and every message appended,
    // and its memory grows with every message however short the text is
    // kept.
    lvMsg_->setUndoRedoEnabled(false);
    lvMsg_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The whole text within the box's width: a word wider than the box
    // wraps inside.
    lvMsg_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
        // again but the new message: first its oldest lines go, then the
        // message is appended.
        QTextDocument* box = lvMsg_->document();
        if (cut > 0) {
            QTextCursor head(box);
            head.setPosition(boxPosition(*box, text_, std::min(cut, before), before),
                             QTextCursor::KeepAnchor);
            head.removeSelectedText();
        }
        QTextCursor end(box);
        end.movePosition(QTextCursor::End);
        end.insertText(boxText(QStringView(text_).mid(std::max(cut, before))));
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
