#include "slave/SlaveServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <cstdio>
#include <ctime>

namespace slave {

struct QtNotifier::Box {
    QPointer<QMessageBox> open; // cleared when the user closes it
    int more = 0;               // notices since it opened
};

QtNotifier::QtNotifier() : box_(std::make_unique<Box>()) {}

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
    // Standard error first: a job output at program end outlives the windows.
    std::fprintf(stderr, "zelcltslave: %s\n", text.c_str());
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QCoreApplication::closingDown())
        return;
    if (box_->open && box_->open->isVisible()) {
        // A host that keeps sending jobs to a missing printer must not pile
        // up windows: the open box counts the rest.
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

namespace {

bool openWithDesktop(const std::string& path, std::string* error) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str()))))
        return true;
    *error = "no application could open it";
    return false;
}

// The worker's outcomes reach the event loop's thread as queued calls.
void postToEventLoop(std::function<void()> fn) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

// The job deadline moves with every received byte, so the clock is read once
// per byte: the coarse monotonic clock costs a memory read where the precise
// one may cost a hardware counter read, and its few milliseconds of
// granularity are nothing beside a 20-second deadline.

SteadyTime monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return SteadyTime(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

SlaveServices productionServices() {
    SlaveServices s;
    s.printer.spooler = std::make_shared<zel::platform::CupsPrintSpooler>();
    s.printer.queue =
        std::make_shared<zel::platform::PrintQueue>(s.printer.spooler, postToEventLoop);
    s.printer.makeRenderer = [] { return CreateTextPageRenderer(); };
    s.printer.makeConverter = [] { return CreatePclToPdf(); };
    s.printer.openDocument = openWithDesktop;
    s.notifier = std::make_shared<QtNotifier>();
    s.clock = monotonicNow;
    return s;
}

} // namespace slave
