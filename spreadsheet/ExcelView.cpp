#include "spreadsheet/ExcelView.h"

#include "shared/Codepages.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

namespace zel::sheet {

namespace {

// Design sizes are in twips; the window is laid out at 96 dots per inch.
constexpr int px(int twips) {
    return twips / 15;
}

// The progress bar counts in steps of this many parts of its whole, so
// that sizes beyond an int's range still show.
constexpr int kBarSteps = 10000;

class ExcelWindow : public QWidget {
public:
    ExcelWindow() {
        setWindowTitle("Excel");
        resize(px(3090), px(795));
        lblStatus_ = new QLabel(this);
        lblStatus_->setTextFormat(Qt::PlainText);
        lblStatus_->setGeometry(px(120), px(120), px(2895), px(255));
        pbUpload_ = new QProgressBar(this);
        pbUpload_->setRange(0, kBarSteps);
        pbUpload_->setTextVisible(false);
        pbUpload_->setGeometry(px(75), px(480), px(1620), px(255));
        lblBar_ = new QLabel(this);
        lblBar_->setTextFormat(Qt::PlainText);
        lblBar_->setGeometry(px(1725), px(480), px(1335), px(255));
    }

    void apply(const ExcelPaint& s) {
        lblStatus_->setText(QString::fromStdString(Codepages::cp1252ToUtf8(s.status)));
        lblBar_->setText(QString::fromStdString(s.barText));
        const double part = s.max > 0 ? std::clamp(s.value / s.max, 0.0, 1.0) : 0.0;
        pbUpload_->setValue(static_cast<int>(part * kBarSteps));
        // Only a change of the window's own state shows or hides it: the
        // user may have hidden it from its title bar meanwhile.
        if (s.visible != shownByState_) {
            shownByState_ = s.visible;
            setVisible(s.visible);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int inner = width();
        lblBar_->move(inner - lblBar_->width() - 1, pbUpload_->y());
        lblStatus_->resize(std::max(0, inner - 2 * lblStatus_->x()), lblStatus_->height());
        pbUpload_->resize(std::max(0, inner - 2 * pbUpload_->x() - lblBar_->width()),
                          pbUpload_->height());
    }
    // Closed from its title bar, the window only hides: the capture goes on.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        hide();
    }

private:
    QLabel* lblStatus_;
    QProgressBar* pbUpload_;
    QLabel* lblBar_;
    bool shownByState_ = false;
};

class QtExcelView : public IExcelView {
public:
    QtExcelView() : window_(new ExcelWindow) {}
    ~QtExcelView() override {
        if (window_)
            window_->deleteLater();
    }
    void schedulePaint(std::function<void()> paint) override {
        // Queued on the window: a window deleted first takes the call along.
        if (window_)
            QMetaObject::invokeMethod(window_.data(), std::move(paint), Qt::QueuedConnection);
    }
    void apply(const ExcelPaint& state) override {
        if (window_)
            window_->apply(state);
    }

private:
    QPointer<ExcelWindow> window_;
};

} // namespace

std::unique_ptr<IExcelView> makeQtExcelView() {
    return std::make_unique<QtExcelView>();
}

} // namespace zel::sheet
