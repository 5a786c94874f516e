#include "platform/notify/Notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace zel::notify {

struct QtNotifier::Box {
    QPointer<QMessageBox> open; // cleared when the user closes it
    int more = 0;               // notices since it opened
};

QtNotifier::QtNotifier(std::string library, std::string title)
    : library_(std::move(library)), title_(std::move(title)), box_(std::make_unique<Box>()) {}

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
        // up windows: the open box counts the rest.
        box_->open->setInformativeText(moreText(++box_->more));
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
    box->show(); // returns at once: the receive path goes on
}

} // namespace zel::notify
