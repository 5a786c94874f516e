// The instant-message pop-up: a text box to which every instant message is
// appended under a line with its time and sender.
#pragma once

#include "messages/MsgPopup.h"

#include <QPlainTextEdit>

#include <string>

namespace zel::msg {

class frmInstantMsg : public MsgPopup {
    Q_OBJECT
public:
    // Characters of text kept at most; beyond it the oldest lines go.
    static constexpr int kMaxText = 1 << 18;

    explicit frmInstantMsg(const MsgServices& services);
    ~frmInstantMsg() override;

    // Appends one "|"-separated record: (id), time, sender, text.
    void AddMessage(const std::string& sMsg);
    void MsgClear() override;

    // The box's text, lines ending in CR LF.
    const QString& text() const { return text_; }
    QPlainTextEdit& lvMsg() { return *lvMsg_; }

private:
    QPlainTextEdit* lvMsg_;
    QString text_;
};

} // namespace zel::msg
