// Measures loading an HTML label document (normalising, splitting, parsing,
// tag repair, link list and tree) beside QTextDocument::setHtml on the same
// text, for four documents: a typical help text, 32 KB of tables and
// lists, 32 KB of nothing but <p> tags (the most closing tags repair
// inserts) and the deepest nesting 32 KB hold. Each figure is the best of
// five runs of repeated loads.
//
// Then the layout of a loaded document (a measuring pass, the page sized
// from it, a painting pass on a 400 x 300 viewport's page) beside
// QTextDocument's layout and drawContents at the same width, for the same
// documents and three that make a layout work hardest: paragraph ends deep
// inside nested divisions (each looks for the block around it), one flow of
// many words, and lists nested to the deepest level that is laid out.
//
// Then the control itself: setting DocumentHTML on a shown label with
// scrolling on (loading and Refresh: arranging, both passes, the scroll
// bars) beside QTextDocument's setHtml, layout and drawContents of the
// whole document at the viewport's width; and one step of scrolling (a page
// step and the viewport's repaint) beside QTextDocument drawing the
// viewport's rectangle at the new position, which a viewer that keeps no
// page picture does for every step.
//
// Then the mouse with links on: one move over the viewport where no link
// is (every link's box looked at, the arrow set, MouseMove raised) beside
// QTextDocument's own search for the link under a point (anchorAt), for a
// help text and for 32 KB of nothing but links. And the first refresh of a
// page wider and taller than its viewport, where both bars appear and the
// page is laid out again for the viewport they leave, beside the next
// refresh of the same page.
//
// Run headless: QT_QPA_PLATFORM=offscreen bench/htmllabel_bench
#include "htmllabel/HTMLLabel.h"
#include "htmllabel/HtmlDocument.h"
#include "htmllabel/PageLayout.h"
#include "htmllabel/PixelPage.h"
#include "shared/Codepages.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

std::string helpText() {
    return "<html><head><title>Order entry</title></head><body bgcolor=#FFFFE0>\r\n"
           "<h2>Order entry</h2>\r\n"
           "<p>Type the <b>customer number</b> and press <i>Enter</i>. The screen shows the\r\n"
           "customer's open orders; choose one with the arrow keys.</p>\r\n"
           "<ul><li>F1 &middot; help<li>F2 &middot; new order<li>F3 &middot; search\r\n"
           "<li>F10 &middot; leave</ul>\r\n"
           "<table border=1 cellpadding=3 width=90%><tr><th>Key<th>Action</tr>\r\n"
           "<tr><td>Ctrl+P<td>Print the order &amp; its lines</tr>\r\n"
           "<tr><td>Ctrl+D<td>Delete the line under the cursor</tr></table>\r\n"
           "<p><font color=navy size=2>Prices are shown in &deg;the account's currency; "
           "caf&eacute; accounts round to whole units.</font>\r\n"
           "<p>See <a href=\"#top\">the top</a> or <a href=\"orders.htm\">orders</a>.\r\n"
           "</body></html>\r\n";
}

std::string repeatedTo32K(const std::string& unit) {
    std::string out;
    while (out.size() + unit.size() <= 32767)
        out += unit;
    return out;
}

std::string tablesAndLists() {
    return "<html><body>" +
           repeatedTo32K("<table cellspacing=2><tr><td width=40%>Name<td>Value<tr><td>A<td>1"
                         "</table><ol><li>one<li>two</ol><p>Some <b>bold</b> text.\r\n") +
           "</body></html>";
}

std::string paragraphsOnly() {
    return repeatedTo32K("<p>");
}

std::string deepestNesting() {
    return repeatedTo32K("<b>");
}

// Tables nested depth deep, repeated to 32 KB. QTextDocument's time grows
// about 1.6 times with every level (some minutes a load at 16, the deepest
// the label opens), so the comparison stops at 6.
std::string nestedTables(int depth) {
    std::string nest;
    for (int level = 0; level < depth; ++level)
        nest += "<table border=1><tr><td bgcolor=#E0E0FF>cell";
    for (int level = 0; level < depth; ++level)
        nest += "</td></tr></table>";
    return repeatedTo32K(nest);
}

std::string paragraphEndsInDivisions() {
    const int n = 32767 / 9;
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<div>";
    for (int i = 0; i < n; ++i)
        out += "</p>";
    return out;
}

std::string oneFlowOfWords() {
    return "<p>" + repeatedTo32K("word <b>bold</b> ");
}

std::string deepLists() {
    std::string lists;
    for (int level = 0; level < 16; ++level)
        lists += "<ul><li>item";
    for (int level = 0; level < 16; ++level)
        lists += "</ul>";
    return repeatedTo32K(lists);
}

// Bytes a loaded document holds: its records, the heap parts of their
// texts and lists, and the working text.
size_t heldBytes(const zel::html::HtmlDocument& doc) {
    const auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() : 0; };
    size_t bytes =
        doc.mElements.capacity() * sizeof(zel::html::HTMLElement) + heap(doc.mstrDocumentHTML);
    for (const zel::html::HTMLElement& e : doc.mElements) {
        bytes += heap(e.strText) + e.aintChildren.capacity() * sizeof(int16_t) +
                 e.astrWords.capacity() * sizeof(std::string);
        for (const std::string& w : e.astrWords)
            bytes += heap(w);
    }
    return bytes;
}

// Best time in microseconds of one call, over five runs of n calls.
double bestMicros(int n, const std::function<void()>& f) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            f();
        best = std::min(best, t.nsecsElapsed() / 1000.0 / n);
    }
    return best;
}

void measure(const char* name, const std::string& html, int n) {
    const zel::html::LoadOptions options;
    size_t records = 0;
    size_t held = 0;
    const double ours = bestMicros(n, [&] {
        const zel::html::HtmlDocument doc = zel::html::loadDocument(html, options);
        records = doc.mElements.size();
        held = heldBytes(doc);
    });
    const QString text = QString::fromStdString(zel::Codepages::cp1252ToUtf8(html));
    const double qt = bestMicros(n, [&] {
        QTextDocument doc;
        doc.setHtml(text);
    });
    std::printf("%-34s %6zu bytes %6zu records %6zu KB held  load %8.1f us"
                "  QTextDocument::setHtml %9.1f us  ratio %.2f\n",
                name, html.size(), records, held / 1024, ours, qt, ours / qt);
}

// Both passes of a refresh on a page of the viewport's size, grown to the
// measured page. Returns the measured page height.
int32_t layOut(zel::html::LabelFields& fields) {
    using namespace zel::html;
    const PageSize viewport{400, 300};
    PixelPage page(viewport.width, viewport.height);
    const LoadImageHandler none;
    PageLayout layout(fields, page, none);
    layout.setViewport(viewport);
    layout.mLayoutDocument(false);
    const PageSize image =
        pageImageSize(page.share(), viewport, {fields.mlngPageWidth, fields.mlngPageHeight});
    page.resize(image.width, image.height);
    layout.mLayoutDocument(true);
    return fields.mlngPageHeight;
}

void measureLayout(const char* name, const std::string& html, int n) {
    zel::html::LabelFields fields;
    fields.mblnEnableScroll = true;
    fields.document = zel::html::loadDocument(html, fields.loadOptions());
    int32_t height = 0;
    const double ours = bestMicros(n, [&] { height = layOut(fields); });
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(zel::Codepages::cp1252ToUtf8(html)));
    int qtHeight = 0;
    const double qt = bestMicros(n, [&] {
        doc.setTextWidth(400);
        doc.markContentsDirty(0, doc.characterCount());
        const QSizeF size = doc.documentLayout()->documentSize();
        qtHeight = static_cast<int>(size.height());
        QImage image(400, std::min(qtHeight, 32767), QImage::Format_RGB32);
        QPainter painter(&image);
        doc.drawContents(&painter);
    });
    std::printf("%-34s page %6d px high  layout %9.1f us  QTextDocument layout+draw %9.1f us"
                " (%6d px)  ratio %.2f\n",
                name, height, ours, qt, qtHeight, ours / qt);
}

// The whole document drawn by QTextDocument at a width, as one page.
void qtLoadAndDraw(const QString& text, int width) {
    QTextDocument doc;
    doc.setHtml(text);
    doc.setTextWidth(width);
    const int height = static_cast<int>(doc.documentLayout()->documentSize().height());
    QImage image(width, std::clamp(height, 1, 32767), QImage::Format_RGB32);
    QPainter painter(&image);
    doc.drawContents(&painter);
}

void measureControl(const char* name, const std::string& html, int n) {
    zel::html::HTMLLabel label;
    label.setEnableScroll(true);
    label.resize(420, 320);
    label.show();
    const int width = label.viewport()->width();
    const int height = label.viewport()->height();
    const double ours = bestMicros(n, [&] { label.setDocumentHTML(html); });
    const QString text = QString::fromStdString(zel::Codepages::cp1252ToUtf8(html));
    const double qt = bestMicros(n, [&] { qtLoadAndDraw(text, width); });
    std::printf("%-34s load+Refresh %9.1f us  QTextDocument setHtml+layout+draw %9.1f us"
                "  ratio %.2f\n",
                name, ours, qt, ours / qt);

    // Scrolling: a page step down (back to the top at the end) and the
    // viewport painted from the page picture, into an image of its size.
    QScrollBar* bar = label.vscScroll();
    const auto step = [](int value, int page, int max) {
        return value + page > max ? 0 : value + page;
    };
    QImage view(width, height, QImage::Format_RGB32);
    const double scroll = bestMicros(200, [&] {
        bar->setValue(step(bar->value(), bar->pageStep(), bar->maximum()));
        label.viewport()->render(&view);
    });
    QTextDocument doc;
    doc.setHtml(text);
    doc.setTextWidth(width);
    const int docHeight = static_cast<int>(doc.documentLayout()->documentSize().height());
    int top = 0;
    const double qtScroll = bestMicros(200, [&] {
        top = step(top, height, std::max(docHeight - height, 0));
        QPainter painter(&view);
        painter.translate(0, -top);
        doc.drawContents(&painter, QRectF(0, top, width, height));
    });
    std::printf("%-34s scroll step %9.1f us  QTextDocument viewport draw %9.1f us"
                "  ratio %.2f  (page %d px, %d passes)\n",
                name, scroll, qtScroll, scroll / qtScroll, label.fields().mlngPageHeight,
                static_cast<int>(label.layout().passesRun()));
}

std::string linksOnly() {
    return repeatedTo32K("<a href=\"topic.htm\" title=\"A topic\">topic</a> ");
}

void measureMouse(const char* name, const std::string& html, int n) {
    zel::html::HTMLLabel label;
    label.setEnableScroll(true);
    label.setEnableAnchors(true);
    label.setEnableTooltips(true);
    label.resize(420, 320);
    label.show();
    label.setDocumentHTML(html);
    // Below the last line in view: between lines, on no link.
    const QPointF at(label.viewport()->width() - 2, label.viewport()->height() - 1);
    int moves = 0;
    QObject::connect(&label, &zel::html::HTMLLabel::MouseMove, [&] { ++moves; });
    const double ours = bestMicros(n, [&] {
        QMouseEvent event(QEvent::MouseMove, at, label.viewport()->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label.viewport(), &event);
    });
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(zel::Codepages::cp1252ToUtf8(html)));
    doc.setTextWidth(label.viewport()->width());
    QString anchor;
    const double qt = bestMicros(n, [&] { anchor = doc.documentLayout()->anchorAt(at); });
    std::printf("%-34s %5d links  mouse move %8.2f us  QTextDocument anchorAt %8.2f us"
                "  ratio %.2f%s\n",
                name, static_cast<int>(label.fields().document.mintLinks.size()), ours, qt,
                ours / qt, moves > 0 ? "" : "  (no MouseMove raised)");
}

// A page both bars scroll: the refresh that shows them lays it out twice,
// the next once.
void measureBarsAppearing(int n) {
    zel::html::HTMLLabel label;
    label.setEnableScroll(true);
    label.resize(420, 320);
    label.show();
    label.setDocumentHTML("<img width=1200 height=1500><br>" + oneFlowOfWords());
    double first = 1e300;
    double next = 1e300;
    int64_t firstPasses = 0;
    int64_t nextPasses = 0;
    for (int run = 0; run < n; ++run) {
        label.hscScroll()->hide();
        label.vscScroll()->hide();
        int64_t passes = label.layout().passesRun();
        QElapsedTimer t;
        t.start();
        label.Refresh();
        first = std::min(first, t.nsecsElapsed() / 1000.0);
        firstPasses = label.layout().passesRun() - passes;
        passes = label.layout().passesRun();
        t.restart();
        label.Refresh();
        next = std::min(next, t.nsecsElapsed() / 1000.0);
        nextPasses = label.layout().passesRun() - passes;
    }
    std::printf("%-34s first refresh %9.1f us (%d passes)  next refresh %9.1f us (%d passes)"
                "  ratio %.2f\n",
                "bars appearing (1200 x 1500 page)", first, static_cast<int>(firstPasses), next,
                static_cast<int>(nextPasses), first / next);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    measure("typical help text", helpText(), 200);
    measure("32 KB of tables and lists", tablesAndLists(), 20);
    measure("32 KB of <p> (repair's worst case)", paragraphsOnly(), 20);
    measure("deepest nesting (<b> in <b>...)", deepestNesting(), 20);
    std::printf("\n");
    measureLayout("typical help text", helpText(), 50);
    measureLayout("32 KB of tables and lists", tablesAndLists(), 5);
    measureLayout("32 KB of <p> (repair's worst case)", paragraphsOnly(), 5);
    measureLayout("deepest nesting (<b> in <b>...)", deepestNesting(), 5);
    measureLayout("</p> deep in <div>s", paragraphEndsInDivisions(), 5);
    measureLayout("one flow of words", oneFlowOfWords(), 5);
    measureLayout("lists 16 deep", deepLists(), 5);
    measureLayout("tables nested 6 deep", nestedTables(6), 5);
    std::printf("\n");
    measureControl("typical help text", helpText(), 50);
    measureControl("32 KB of tables and lists", tablesAndLists(), 5);
    measureControl("32 KB of <p> (repair's worst case)", paragraphsOnly(), 5);
    measureControl("deepest nesting (<b> in <b>...)", deepestNesting(), 5);
    measureControl("tables nested 6 deep", nestedTables(6), 5);
    std::printf("\n");
    measureMouse("typical help text", helpText(), 2000);
    measureMouse("32 KB of links", linksOnly(), 200);
    measureBarsAppearing(3);
    return 0;
}
