// Measures the message browser's list end: n message records in shuffled
// date order, then "END", which sorts the rows by date, newest first, with
// the shell sort on the list's rows (each exchange moves two rows in the
// widget). Beside it, on the same rows: the list widget's own text sort of
// the "Date" column, and std::sort of the same date keys in a plain
// vector. Each figure is the best of three runs.
//
// Also one scroll step of the message text: the viewer asks for every row
// that fits and repaints.
//
// Run headless: QT_QPA_PLATFORM=offscreen bench/msgbrowser_bench
#include "messages/MListView.h"
#include "messages/frmMsgSum.h"
#include "testsupport/RecordingParent.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> records(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const QDate d = QDate(2005, 1, 1).addDays(i % 3000);
        out.push_back(std::to_string(i) + "|" + d.toString("M/d/yyyy").toStdString() +
                      "|SENDER|Subject line " + std::to_string(i) + "|" +
                      std::to_string(1 + i % 7));
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

double bestMs(const std::function<void(QElapsedTimer&)>& run) {
    double best = 1e18;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        run(t);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto parent = zel::makeObject<zeltest::RecordingParent>();
    std::printf("%-6s %14s %14s %14s %10s\n", "rows", "END sort ms", "text sort ms", "std::sort ms",
                "ratio");
    for (int n : {100, 1000, 5000}) {
        const std::vector<std::string> recs = records(n);
        const double endSort = bestMs([&](QElapsedTimer& t) {
            zel::msg::frmMsgSum w({});
            w.setClientParent(parent.get());
            w.UpdateMessageList("START");
            for (const std::string& r : recs)
                w.UpdateMessageList(r);
            t.start();
            w.UpdateMessageList("END");
        });
        const double textSort = bestMs([&](QElapsedTimer& t) {
            zel::msg::frmMsgSum w({});
            for (const std::string& r : recs)
                w.UpdateMessageList(r);
            t.start();
            w.lvMsg().sortItems(1, Qt::DescendingOrder);
        });
        const double plain = bestMs([&](QElapsedTimer& t) {
            std::vector<int32_t> keys;
            t.start();
            for (const std::string& r : recs) {
                const std::string date =
                    r.substr(r.find('|') + 1, r.find('|', r.find('|') + 1) - r.find('|') - 1);
                keys.push_back(zel::msg::SortKeyOf(QString::fromStdString(date)));
            }
            std::sort(keys.begin(), keys.end(), std::greater<>());
        });
        std::printf("%-6d %14.2f %14.2f %14.2f %9.1fx\n", n, endSort, textSort, plain,
                    endSort / plain);
    }

    // One scroll step of a 32000-row text, every row present.
    zel::msg::frmMsgSum w({});
    w.setClientParent(parent.get());
    w.resize(800, 600);
    w.show();
    std::string rec = "1|32000|1";
    for (int r = 1; r <= 200; ++r)
        rec += "|row text " + std::to_string(r);
    w.UpdateMessageDetail(rec);
    QScrollBar& bar = w.txtMsg().verticalBar();
    const double step = bestMs([&](QElapsedTimer& t) {
        t.start();
        for (int i = 0; i < 1000; ++i)
            bar.setValue(1 + i % 150);
    });
    std::printf("scroll step, %d rows shown: %.1f us\n", w.txtMsg().MaxLinesOnScreen(),
                step * 1000 / 1000);
    return 0;
}
