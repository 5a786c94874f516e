// The print-preview window: one page box per page of the form, one shown at
// a time, buttons to step through the pages, print the form on a printer
// chosen in the print dialog, or close the window. The window never draws
// the form itself: its owner prepares the page boxes and draws on them,
// and asks for a redraw when the refresh timer runs out after a resize.
#pragma once

#include "platform/drawtarget/DrawTarget.h"
#include "platform/printchooser/PrinterChooser.h"
#include "shared/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace zel::formprint {

class PVForm : public QWidget {
public:
    // Design values, in twips.
    static constexpr int kClientWidth = 7815;
    static constexpr int kClientHeight = 8145;
    static constexpr int kBoxLeft = 120;
    static constexpr int kBoxTop = 720;
    static constexpr int kRefreshMs = 500;

    struct Callbacks {
        std::function<void()> redraw;                  // the refresh timer ran out
        std::function<void(const std::string&)> print; // a printer was chosen
    };

    PVForm(zel::Clock& clock, zel::printchooser::IPrinterChooser& chooser, Callbacks callbacks);
    ~PVForm() override;

    // ---- page boxes, for the output ----
    int boxCount() const { return int(boxes_.size()); }
    // Box index, created when it is the next one; its drawing target is
    // replaced by a new one of the given paper size (inches of the window).
    zel::draw::DrawTarget& prepareBox(int index, QSizeF inches, int dpi,
                                      std::unique_ptr<zel::draw::DrawTarget> target);
    zel::draw::DrawTarget* boxTarget(int index) const;
    // Removes every box but box 0.
    void removeExtraBoxes();
    // Shows what has been drawn on each box.
    void updateBoxes();
    // The window's inner size in inches.
    QSizeF innerInches() const;
    // Shows the window and the first page.
    void showPreview();

    // ---- state, for tests ----
    int currentPage() const { return current_; }
    QPushButton* button(const char* name) const;
    QLabel* box(int index) const;
    bool refreshPending() const;

    // The handlers of the buttons (the buttons call them).
    void cmdPrev_Click();
    void cmdNext_Click();
    void cmdPrint_Click();
    void cmdCancel_Click();

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Box {
        std::unique_ptr<zel::draw::DrawTarget> target;
        QLabel* label = nullptr;
    };
    void Form_Activate();
    void tmrRefresh_Timer();
    void showPage(int page);
    void updateButtons();

    zel::printchooser::IPrinterChooser& chooser_;
    Callbacks callbacks_;
    QPushButton* cmdPrev_;
    QPushButton* cmdNext_;
    QPushButton* cmdCancel_;
    QPushButton* cmdPrint_;
    std::vector<Box> boxes_;
    int current_ = 0; // 0: not activated yet
    // Set while the print dialog is open: the activation that follows its
    // closing keeps the page shown.
    bool fromPrintDialog_ = false;
    std::unique_ptr<zel::Timer> tmrRefresh_;
};

} // namespace zel::formprint
