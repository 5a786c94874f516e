// The wait pointer of Pick file access on the application's override
// cursor, through the busy indication: shown once for nested calls, and
// the pointer before it back when the last ends, whatever came before.
#include "connections/PlanBusyCursor.h"
#include "connections/PlanFileIO.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

using zel::plan::PlanBusy;
using zel::plan::PlanBusyCursor;

namespace {

Qt::CursorShape shown() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BlankCursor; // none: BlankCursor stands for "no override"
}

TEST(PlanBusyCursor, NestedCallsShowTheHourglassOnceAndPutThePointerBack) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor)); // someone else's
    {
        PlanBusyCursor hook;
        PlanBusy busy;
        busy.setHook(&hook);
        busy.PL_BusyEnter();
        busy.PL_BusyEnter();
        EXPECT_EQ(shown(), Qt::WaitCursor);
        busy.PL_BusyLeave();
        EXPECT_EQ(shown(), Qt::WaitCursor);
        busy.PL_BusyLeave();
        EXPECT_EQ(shown(), Qt::IBeamCursor);
        busy.PL_BusyLeave(); // one leave too many takes nothing of the others'
        EXPECT_EQ(shown(), Qt::IBeamCursor);
    }
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(shown(), Qt::BlankCursor);
}

TEST(PlanBusyCursor, AHookThatGoesTakesItsHourglassWithIt) {
    {
        PlanBusyCursor hook;
        hook.showWait();
        EXPECT_EQ(shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(shown(), Qt::BlankCursor);
}

} // namespace
