#include "platform/notify/Notifier.h"

#include "shared/Clock.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace zel::notify {

struct QtNotifier::Box {
    QPointer<QMessageBox> open; // cleared when the user closes it
    int more = 0;               // notices since it opened
    int shown = 0;              // the count its text shows
    // Brings the count up to date while notices keep coming; made with the
    // first count, stopped once the count shown is the count.
    std::unique_ptr<Timer> countTimer;
};

QtNotifier::QtNotifier(std::string library, std::string title, Clock* clock)
    : library_(std::move(library)), title_(std::move(title)), clock_(clock),
      box_(std::make_unique<Box>()) {}

QtNotifier::~QtNotifier() = default;

namespace {

// Where the notices the box does not show are: standard error, where every
// notice goes. (Some owners also write theirs to the session log, but only
// while logging is on, and the capture window never does: the box cannot
// say that they are there.)
QString moreText(int more) {
    return more == 1 ? QStringLiteral("1 more notice came while this one was open; it is on "
                                      "standard error.")
                     : QStringLiteral("%1 more notices came while this one was open; they are "
                                      "on standard error.")
                           .arg(more);
}

} // namespace

void QtNotifier::show(const Notice& notice) {
    // Standard error first: a job output at program end outlives the windows.
    writeToStandardError(library_, notice);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QCoreApplication::closingDown())
        return;
    if (box_->open && box_->open->isVisible()) {
        // A host that keeps sending jobs to a missing printer must not pile
        // up windows: the open box counts the rest. The first count since
        // the timer last ran is shown at once, the ones that follow with
        // its next tick.
        ++box_->more;
        if (!box_->countTimer)
            box_->countTimer =
                (clock_ ? *clock_ : qtClock()).createTimer(kCountUpdateMs, false, [this] {
                    updateCount();
                });
        if (!box_->countTimer->isActive()) {
            updateCount();
            box_->countTimer->start();
        }
        return;
    }
    QString title = QString::fromStdString(title_);
    if (title.isEmpty())
        title = QCoreApplication::applicationName();
    auto* box = new QMessageBox(QMessageBox::Warning, title.isEmpty() ? "Corvane" : title,
                                QString::fromStdString(notice.text()), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box_->open = box;
    box_->more = 0;
    box_->shown = 0;
    // The new box's first count is shown at once.
    if (box_->countTimer)
        box_->countTimer->stop();
    box->show(); // returns at once: the receive path goes on
}

void QtNotifier::updateCount() {
    if (!box_->open || box_->shown == box_->more) {
        box_->countTimer->stop();
        return;
    }
    box_->open->setInformativeText(moreText(box_->more));
    box_->shown = box_->more;
}

} // namespace zel::notify
