// The "Disconnected" dialog: the text of the connection's end and two
// choices, Close Terminal (iStatus 1) and Reconnect (iStatus 2). It is
// shown without a nested event loop: present() opens it and returns, and
// the answer arrives later through answered(). While it is up it comes back
// to the front every second. Closing it any other way (the window
// manager's close, Escape) answers Close Terminal.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

namespace zel {

class frmDisconnect : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClose = 1;
    static constexpr int kReconnect = 2;
    static constexpr int kTopFocusMs = 1000;

    explicit frmDisconnect(QWidget* owner = nullptr);

    // Sets lblStatus (Windows-1252 text, one line break per line) and opens
    // the dialog in front of every other window.
    void present(const std::string& text);
    // Closes the dialog without an answer (the program is shutting down).
    void dismiss();

    QLabel* lblStatus = nullptr;
    QPushButton* cmdReconnect = nullptr;
    QPushButton* cmdClose = nullptr;
    QTimer tmrTopFocus;
    int16_t iStatus = 0;

signals:
    void answered(int iStatus);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void answer(int16_t choice);
    void tmrTopFocus_Timer();

    bool answering_ = false;
};

} // namespace zel
