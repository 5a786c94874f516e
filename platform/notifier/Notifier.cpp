#include "platform/notifier/Notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace zel {

struct QtNotifier::Box {
    QPointer<QMessageBox> open; // cleared when the user closes it
    int more = 0;               // notices since it opened
};

QtNotifier::QtNotifier(std::string source)
    : source_(std::move(source)), box_(std::make_unique<Box>()) {}

QtNotifier::~QtNotifier() = default;

namespace {

QString moreText(int more) {
    return more == 1 ? QStringLiteral("1 more notice came while this one was open; it is in "
                                      "the session log.")
                     : QStringLiteral("%1 more notices came while this one was open; they are "
                                      "in the session log.")
                           .arg(more);
}

} // namespace

void QtNotifier::show(const std::string& text) {
    // Standard error first: a notice at program end outlives the windows.
    std::fprintf(stderr, "%s: %s\n", source_.c_str(), text.c_str());
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QCoreApplication::closingDown())
        return;
    if (box_->open && box_->open->isVisible()) {
        // A host that keeps failing must not pile up windows: the open box
        // counts the rest.
        box_->open->setInformativeText(moreText(++box_->more));
        return;
    }
    QString title = QCoreApplication::applicationName();
    auto* box = new QMessageBox(QMessageBox::Warning, title.isEmpty() ? "Corvane" : title,
                                QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box_->open = box;
    box_->more = 0;
    box->show(); // returns at once: the receive path goes on
}

} // namespace zel
