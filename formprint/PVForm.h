// The print-preview window: the form's pages, one shown at a time, buttons
// to step through them, print the form on a printer chosen in the print
// dialog, or close the window. The window never draws the form itself: its
// owner draws a page when the window shows it, and lays the pages out anew
// when the refresh timer runs out after a resize. Only the few pages shown
// last are kept drawn, so that a long form takes no more memory than a
// short one.
#pragma once

#include "platform/printchooser/PrinterChooser.h"
#include "shared/Clock.h"

#include <QImage>
#include <QPixmap>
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
    // Pages kept drawn: the one shown and the last ones shown before it.
    static constexpr size_t kKeptPages = 3;

    struct Callbacks {
        std::function<void()> redraw;                  // the refresh timer ran out
        std::function<void(const std::string&)> print; // a printer was chosen
        std::function<QImage(int page)> drawPage;      // page from 1, at the page size
    };

    PVForm(zel::Clock& clock, zel::printchooser::IPrinterChooser& chooser, Callbacks callbacks);
    ~PVForm() override;

    // ---- pages, for the output ----
    // The form's pages anew: how many there are (at least 1) and their size
    // in pixels. The pages kept are given up; the page shown stays (within
    // the pages) and is drawn again.
    void setPages(int count, QSize pixels);
    int pageCount() const { return pageCount_; }
    QSize pageSize() const { return pageSize_; }
    // What a page shows has changed: it is drawn again when it is shown.
    void dropPage(int page);
    // The window's inner size in inches.
    QSizeF innerInches() const;
    // Shows the window and the first page.
    void showPreview();

    // ---- state, for tests ----
    int currentPage() const { return current_; }
    QPushButton* button(const char* name) const;
    // The page box showing the current page.
    QLabel* pageView() const { return page_; }
    // The pages kept drawn, the one shown last first.
    std::vector<int> keptPages() const;
    bool refreshPending() const;

    // The handlers of the buttons (the buttons call them).
    void cmdPrev_Click();
    void cmdNext_Click();
    void cmdPrint_Click();
    void cmdCancel_Click();

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Kept {
        int page = 0;
        QPixmap pixmap;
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
    QLabel* page_;
    int pageCount_ = 1;
    QSize pageSize_;
    std::vector<Kept> kept_; // the page shown last first
    int current_ = 0;        // 0: not activated yet
    // Set while the print dialog is open: the activation that follows its
    // closing keeps the page shown.
    bool fromPrintDialog_ = false;
    std::unique_ptr<zel::Timer> tmrRefresh_;
};

} // namespace zel::formprint
