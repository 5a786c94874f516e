// The capture window's widgets: host text shown as Windows-1252 plain
// text, the progress bar within its range whatever the sizes, and closing
// from the title bar only hiding the window.
#include "spreadsheet/ExcelView.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QWidget* excelWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Excel")
            return w;
    return nullptr;
}

TEST(ExcelView, ShowsHostTextPlainAndKeepsTheBarInRange) {
    auto view = zel::sheet::makeQtExcelView();
    zel::sheet::ExcelPaint s;
    s.status = "Caf\xe9 <b>orders</b>";
    s.barText = "3,000/2kb";
    s.value = 3000;
    s.max = 2048; // the count may pass the total before it grows
    s.visible = true;
    view->apply(s);
    QWidget* w = excelWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    auto labels = w->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QString::fromUtf8("Caf\u00e9 <b>orders</b>"));
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[1]->text(), "3,000/2kb");
    auto* bar = w->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value(), bar->maximum());

    s.value = 1;
    s.max = 3e12; // beyond an int
    view->apply(s);
    EXPECT_EQ(bar->value(), bar->minimum());
}

TEST(ExcelView, ClosingFromTheTitleBarOnlyHides) {
    auto view = zel::sheet::makeQtExcelView();
    zel::sheet::ExcelPaint s;
    s.visible = true;
    view->apply(s);
    QWidget* w = excelWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->close()) << "the close is refused";
    EXPECT_FALSE(w->isVisible());
    s.status = "more";
    view->apply(s);
    EXPECT_FALSE(w->isVisible()) << "a later paint does not bring it back";
    view.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(excelWindow()) << "the widgets go with the view";
}

} // namespace
