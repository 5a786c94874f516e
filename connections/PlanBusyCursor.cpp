#include "connections/PlanBusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace zel::plan {

PlanBusyCursor::~PlanBusyCursor() {
    while (shown_ > 0)
        restore();
}

void PlanBusyCursor::showWait() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++shown_;
}

void PlanBusyCursor::restore() {
    // Only what this hook pushed is taken off the application's stack.
    if (shown_ == 0)
        return;
    --shown_;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace zel::plan
