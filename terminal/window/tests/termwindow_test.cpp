#include "terminal/window/LineDraw.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/FakeScreen.h"
#include "terminal/window/tests/WindowHarness.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using zel::term::DrawCell;
using zel::term::frmTerm;
using zel::term::pcMemDC;
using zel::term::TermSelection;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// How many pixels of a rectangle have the colour.
int countColour(const QImage& image, const QRect& r, QRgb colour) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += image.pixel(x, y) == colour;
        }
    }
    return n;
}

bool allColour(const QImage& image, const QRect& r, QRgb colour) {
    return countColour(image, r, colour) == r.width() * r.height();
}

// The bounding box of the pixels of a colour.
QRect boundsOf(const QImage& image, QRgb colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// ---------------------------------------------------------------- geometry

// A screen filled with full blocks shows white exactly over the text area,
// which lies centred as if the screen had one more row and column.
TEST(TermWindowGeometry, TextAreaForWindowAndScreenSizes) {
    const QSize windows[] = {QSize(640, 480), QSize(800, 600), QSize(1024, 768)};
    struct ScreenSize {
        int columns, rows;
    };
    const ScreenSize screens[] = {{80, 25}, {132, 25}, {132, 50}};
    for (const QSize& size : windows) {
        for (const ScreenSize& s : screens) {
            WindowHarness h(size);
            h.feed("<27><8>SIZE " + std::to_string(s.columns) + "," + std::to_string(s.rows) +
                   "<13>");
            ASSERT_EQ(h.screen().CharsPerLine(), s.columns);
            h.feed("<ESC>[H" + repeat("<219>", s.columns * s.rows));
            const QImage image = h.grab();
            const zel::FontFit::CellGeometry g = h.window().cellGeometry();
            const int cw = static_cast<int>(g.cellWidth), ch = static_cast<int>(g.cellHeight);
            const QString at = QString("%1x%2 window, %3x%4 screen")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(s.columns)
                                   .arg(s.rows);
            EXPECT_EQ(g.xOffset, std::max(0, (size.width() - (s.columns + 1) * cw) / 2))
                << at.toStdString();
            EXPECT_EQ(g.yOffset, std::max(0, (size.height() - (s.rows + 1) * ch) / 2))
                << at.toStdString();
            // The whole text area lies inside the window: no row is cut off.
            const QRect area(g.xOffset, g.yOffset, cw * s.columns, ch * s.rows);
            EXPECT_TRUE(image.rect().contains(area)) << at.toStdString();
            EXPECT_EQ(boundsOf(image, kWhite), area) << at.toStdString();
            EXPECT_EQ(countColour(image, area, kWhite), area.width() * area.height())
                << at.toStdString();
            // The font is the largest the rules allow: the columns fit.
            EXPECT_LE(s.columns * cw, size.width()) << at.toStdString();
            EXPECT_LT(s.rows * ch, size.height()) << at.toStdString();
        }
    }
}

// ---------------------------------------------------------------- colours

TEST(TermWindowColours, AttributesGiveTheirColours) {
    WindowHarness h;
    // Row 0: red block; dim white block; reverse space; blue invisible X;
    // underlined space; red M.
    h.feed("<ESC>[31m<219><ESC>[37m<ESC>[0m<219><ESC>[1m<ESC>[7m <ESC>[44m<ESC>[8mX"
           "<ESC>[40m<ESC>[4m <ESC>[31mM");
    const QImage image = h.grab();
    EXPECT_TRUE(allColour(image, h.cell(0, 0), qRgb(255, 0, 0)));
    EXPECT_TRUE(allColour(image, h.cell(0, 1), qRgb(153, 153, 153)));
    EXPECT_TRUE(allColour(image, h.cell(0, 2), kWhite));
    EXPECT_TRUE(allColour(image, h.cell(0, 3), qRgb(0, 0, 255)));
    // The underline: whole rows of the cell in the text colour, the rest
    // the background.
    const QRect u = h.cell(0, 4);
    int lineRows = 0;
    for (int y = u.top(); y <= u.bottom(); ++y) {
        const QRect row(u.left(), y, u.width(), 1);
        if (allColour(image, row, kWhite)) {
            ++lineRows;
        } else {
            EXPECT_TRUE(allColour(image, row, kBlack)) << y;
        }
    }
    EXPECT_GE(lineRows, 1);
    EXPECT_LE(lineRows, 2);
    EXPECT_GT(u.bottom() - u.top(), 0);
    // Red text: every pixel red or black, some of them full red.
    const QRect m = h.cell(0, 5);
    int strong = 0;
    for (int y = m.top(); y <= m.bottom(); ++y) {
        for (int x = m.left(); x <= m.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            EXPECT_EQ(qGreen(p), 0);
            EXPECT_EQ(qBlue(p), 0);
            strong += qRed(p) > 200;
        }
    }
    EXPECT_GT(strong, 3);
}

// ---------------------------------------------------------------- line drawing

// A run of 0xC4 is one unbroken horizontal line and a column of 0xB3 one
// gapless vertical line, in fixed and proportional faces alike: in every
// face that shows the PC line characters.
TEST(TermWindowLineDraw, LinesStayContinuousInEveryLineFace) {
    for (int face : {1, 2, 3, 4, 5, 6}) {
        WindowHarness h(QSize(800, 600), face);
        std::string stream = "<ESC>[2;3H" + repeat("<196>", 40);
        for (int row = 4; row <= 14; ++row) {
            stream += "<ESC>[" + std::to_string(row) + ";10H<179>";
        }
        h.feed(stream);
        const QImage image = h.grab();
        const QRect first = h.cell(1, 2), last = h.cell(1, 41);
        int fullRows = 0;
        for (int y = first.top(); y <= first.bottom(); ++y) {
            fullRows += allColour(image, QRect(first.left(), y, last.right() - first.left() + 1, 1),
                                  kWhite);
        }
        EXPECT_GE(fullRows, 1) << "face " << face;
        const QRect top = h.cell(3, 9), bottom = h.cell(13, 9);
        int fullColumns = 0;
        for (int x = top.left(); x <= top.right(); ++x) {
            fullColumns +=
                allColour(image, QRect(x, top.top(), 1, bottom.bottom() - top.top() + 1), kWhite);
        }
        EXPECT_GE(fullColumns, 1) << "face " << face;
    }
}

// ---------------------------------------------------------------- glyphs

// What one cell of white-on-black text looks like: a byte's line-drawing
// geometry, or a character drawn in the window's font on its baseline.
QImage cellOf(frmTerm& w, const QRect& cell, const std::function<void(QPainter&)>& draw) {
    QImage out(cell.size(), QImage::Format_RGB32);
    out.setDotsPerMeterX(w.surface().dotsPerMeterX());
    out.setDotsPerMeterY(w.surface().dotsPerMeterY());
    out.fill(kBlack);
    QPainter p(&out);
    draw(p);
    return out;
}

QImage lineCell(frmTerm& w, const QRect& cell, uint8_t byte) {
    return cellOf(w, cell, [&](QPainter& p) {
        zel::LineDraw::drawCell(p, QRect(QPoint(0, 0), cell.size()), byte, Qt::white, Qt::black);
    });
}

QImage textCell(frmTerm& w, const QRect& cell, const QString& text) {
    return cellOf(w, cell, [&](QPainter& p) {
        p.setFont(w.screenFont());
        p.setPen(Qt::white);
        p.drawText(QPoint(0, QFontMetrics(w.screenFont(), p.device()).ascent()), text);
    });
}

// Each face shows the bytes in its own character set: the default
// line-drawing face the PC lines with Windows-1252 around them, an OEM face
// the PC set throughout, another default-set face Windows-1252 throughout.
TEST(TermWindowGlyphs, EachFaceShowsItsCharacterSet) {
    const std::string bytes = "\xB3\xC4\xDA\xE9\x82";
    struct Row {
        int face;
        const char* shows[5]; // a character, or "" for the byte's line drawing
    };
    const Row rows[] = {
        {1, {"", "", "", "é", "‚"}},    // "MS LineDraw"
        {2, {"", "", "", "Θ", "é"}},    // "Lucida Console"
        {7, {"³", "Ä", "Ú", "é", "‚"}}, // "Quillset Light"
    };
    for (const Row& r : rows) {
        WindowHarness h(QSize(800, 600), r.face);
        h.feedRaw(bytes);
        h.window().flushDrawing();
        const QImage image = h.grab();
        for (int i = 0; i < 5; ++i) {
            const QRect cell = h.cell(0, i);
            const QString shows = QString::fromUtf8(r.shows[i]);
            const uint8_t byte = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
            const QImage expected = shows.isEmpty() ? lineCell(h.window(), cell, byte)
                                                    : textCell(h.window(), cell, shows);
            EXPECT_EQ(image.copy(cell), expected)
                << "face " << r.face << ", byte " << std::hex << int(byte);
        }
    }
    // The characters told apart above look different in the font.
    WindowHarness h;
    const QRect cell = h.cell(0, 0);
    EXPECT_NE(textCell(h.window(), cell, "é"), textCell(h.window(), cell, "Θ"));
    EXPECT_NE(textCell(h.window(), cell, "‚"), textCell(h.window(), cell, "é"));
    EXPECT_NE(textCell(h.window(), cell, "³"), lineCell(h.window(), cell, 0xB3));
}

// ---------------------------------------------------------------- scrolling

TEST(TermWindowScroll, ScrollShiftsTheRowsAndDrawsTheNewRow) {
    WindowHarness h;
    std::string stream = "<ESC>[44m";
    for (int row = 0; row < 25; ++row) {
        stream +=
            "<ESC>[" + std::to_string(row + 1) + ";1H" + std::string(row % 7 + 1, 'A' + row % 26);
    }
    h.feed(stream);
    const QImage before = h.surface();
    h.feed("<ESC>[25;1H<10>");
    const QImage after = h.surface();
    for (int row = 0; row < 24; ++row) {
        const QRect to(h.cell(row, 0).topLeft(), h.cell(row, 79).bottomRight());
        const QRect from(h.cell(row + 1, 0).topLeft(), h.cell(row + 1, 79).bottomRight());
        EXPECT_EQ(after.copy(to), before.copy(from)) << row;
    }
    // The uncovered row is drawn from the screen: blank cells in the colours
    // the screen keeps for them.
    const zel::term::CellAttr blank = h.screen().AttrAt(0, 24);
    const QRgb back = blank.back == 44 ? qRgb(0, 0, 255) : kBlack;
    const QRect last(h.cell(24, 0).topLeft(), h.cell(24, 79).bottomRight());
    EXPECT_TRUE(allColour(after, last, back));
}

// ---------------------------------------------------------------- cursor

TEST(TermWindowCursor, CursorCellIsInvertedOnlyWhileDrawn) {
    WindowHarness h;
    h.feed("<ESC>[3;5HAB");
    const QRect at = h.cell(2, 6);
    EXPECT_EQ(h.window().cursorRect(), at);
    const QImage plain = h.grab();
    h.window().CursorOn();
    const QImage shown = h.grab();
    h.window().CursorOff();
    EXPECT_EQ(h.grab(), plain);
    for (int y = 0; y < plain.height(); y += 3) {
        for (int x = 0; x < plain.width(); x += 3) {
            const QRgb p = plain.pixel(x, y), s = shown.pixel(x, y);
            if (at.contains(x, y)) {
                ASSERT_EQ(s, qRgb(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p))) << x << "," << y;
            } else {
                ASSERT_EQ(s, p) << x << "," << y;
            }
        }
    }
}

TEST(TermWindowCursor, BlinkTogglesAndWaitsWhileBusy) {
    WindowHarness h;
    frmTerm& w = h.window();
    EXPECT_FALSE(w.cursorDrawn());
    w.blinkTick();
    EXPECT_TRUE(w.cursorDrawn());
    w.blinkTick();
    EXPECT_FALSE(w.cursorDrawn());
    w.blinkTick();
    // An action holds the cursor: hidden, and the blink waits.
    w.DataReceiveStart();
    EXPECT_FALSE(w.cursorDrawn());
    w.blinkTick();
    EXPECT_FALSE(w.cursorDrawn());
    w.DataReceiveEnd(); // drawn again, as it was at the hold
    EXPECT_TRUE(w.cursorDrawn());
    // A written byte hides it until the next tick.
    h.feedRaw("x");
    EXPECT_FALSE(w.cursorDrawn());
    w.blinkTick();
    EXPECT_TRUE(w.cursorDrawn());
    EXPECT_EQ(w.cursorTimer().interval(), 300);
}

// ---------------------------------------------------------------- selection

TEST(TermWindowSelection, SelectionIsDrawnReversed) {
    WindowHarness h;
    std::string stream;
    for (int row = 1; row <= 8; ++row) {
        stream += "<ESC>[" + std::to_string(row) + ";1H" + repeat("<219> ", 8);
    }
    h.feed(stream);
    const QImage plain = h.surface();
    h.window().setSelection(TermSelection{true, 10, 5, 3, 2});
    h.window().flushDrawing();
    const QImage selected = h.surface();
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 16; ++column) {
            const QRect c = h.cell(row, column);
            const bool inside = column >= 2 && column <= 9 && row >= 1 && row <= 4;
            const QRgb was = column % 2 == 0 ? kWhite : kBlack;
            const QRgb now = inside ? (was == kWhite ? kBlack : kWhite) : was;
            EXPECT_TRUE(allColour(plain, c, was)) << row << "," << column;
            EXPECT_TRUE(allColour(selected, c, now)) << row << "," << column;
        }
    }
    // Redrawscreen drops the selection and repaints without it.
    h.window().Redrawscreen(false);
    EXPECT_FALSE(h.window().selection().shown);
    EXPECT_EQ(h.surface(), plain);
}

// ---------------------------------------------------------------- incremental drawing

// After any stream, drawing what changed chunk by chunk gives the same
// image as clearing the surface and drawing every cell.
TEST(TermWindowDrawing, IncrementalDrawingEqualsFullRepaint) {
    const char* streams[] = {
        "Hello<ESC>[44m<ESC>[2K world",
        "<ESC>[44m<ESC>[33m<ESC>[25;1HBlue line<10><10>more<10>and more<10><10>",
        "<ESC>[2;1H<ESC>[45mABCDEFGHIJ<ESC>[2;4H<ESC>[K<ESC>[3;1HKLMNOP<ESC>[3;3H<ESC>[1K",
        "<ESC>[5;5H<ESC>[42mxyz<ESC>[J<ESC>[1;1H<ESC>[7mrev<ESC>[0mdim<ESC>[5mit<ESC>[4mul",
        // One stream written on two lines.
        ("<ESC>[10;10H<ESC>[1J<ESC>[46m<ESC>[2J<201><205><205><187><10><13><186>  <186><10><13>"
         "<200><205><205><188>"),
        "<27><8>SIZE 132,30<13><ESC>[30;120H<ESC>[41mwrap around the end of the line<10><10>",
        "<ESC>[8mhidden<ESC>[1m<1><2><3><127><128><129><176><177><178><219><220><221><222><223>",
    };
    for (const char* stream : streams) {
        WindowHarness h;
        h.feed("<ESC>[31mBefore<10><13><ESC>[36;44m" + repeat("text ", 100));
        // The stream in chunks of a few bytes, drawn after each.
        const std::string bytes = streamBytes(stream);
        for (size_t i = 0; i < bytes.size(); i += 5) {
            h.feedRaw(bytes.substr(i, 5));
            h.window().flushDrawing();
        }
        const QImage incremental = h.surface();
        h.window().ClearSurface();
        h.window().RepaintRegion(false);
        EXPECT_EQ(incremental, h.surface()) << stream;
    }
}

// The glyph cache grows, and is emptied when full, as new glyphs come: a
// screen drawn again from it after many others shows exactly what a
// drawing that never saw the others shows. Small cells make the cache's
// table grow many times; large ones fill the cache and empty it.
TEST(TermWindowDrawing, GlyphsFromTheCacheMatchFreshlyDrawnCells) {
    struct Case {
        const char* what;
        zel::FontFit::CellGeometry cell;
        int rows, columns, screens;
    };
    const Case cases[] = {
        {"small cells, a growing table", {8, 16, 0, 0}, 24, 80, 4},
        {"large cells, a full cache", {128, 256, 0, 0}, 4, 8, 24},
        // 64 glyphs fill the cache: it is emptied while the row is drawn.
        {"tall cells, the cache emptied inside a row", {128, 1024, 0, 0}, 1, 70, 1},
    };
    const uint8_t styles[] = {0, 1, 2, 4, 5, 7, 8};
    // Every screen holds cells no other screen holds: character, colours and
    // style all vary, and a corner of it is selected.
    auto screenNumber = [&](const Case& c, int n) {
        auto screen = std::make_unique<FakeScreen>(c.rows, c.columns);
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.columns; ++col) {
                const int i = (n * c.rows + r) * c.columns + col;
                screen->put(r, col,
                            DrawCell{static_cast<uint8_t>(33 + i % 223),
                                     static_cast<uint8_t>(30 + (i / 223) % 8),
                                     static_cast<uint8_t>(40 + (i / 7) % 8), styles[i % 7]});
            }
        }
        return screen;
    };
    TermSelection selection{true, 1, 1, 3, 2};
    for (const Case& c : cases) {
        auto drawing = [&] {
            auto d = std::make_unique<zel::term::ScreenDrawing>();
            d->setWindowSize(QSize(static_cast<int>(c.cell.cellWidth) * c.columns,
                                   static_cast<int>(c.cell.cellHeight) * c.rows));
            d->setFont(zel::FontFit::faceFont(1, 10), c.cell);
            return d;
        };
        auto cached = drawing();
        for (int n = 0; n < c.screens; ++n) {
            cached->update(*screenNumber(c, n), selection);
        }
        for (int n : {0, c.screens / 2, c.screens - 1}) {
            cached->forgetAll();
            cached->update(*screenNumber(c, n), selection);
            auto fresh = drawing();
            fresh->update(*screenNumber(c, n), selection);
            EXPECT_EQ(cached->image(), fresh->image()) << c.what << ", screen " << n;
        }
    }
}

// A cell drawn among many others (its glyph perhaps taken from the cache)
// shows exactly what it shows drawn alone: the same character in every
// colour pair and style, selected and not, never shares a glyph.
TEST(TermWindowDrawing, EveryCellLooksAsIfDrawnAlone) {
    const zel::FontFit::CellGeometry cell{8, 16, 0, 0};
    const uint8_t chars[] = {'A', 'g', 0xC4, ' '};
    const uint8_t styles[] = {0, 1, 2, 4, 5, 7, 8};
    std::vector<DrawCell> cells;
    for (uint8_t ch : chars)
        for (uint8_t fg = 30; fg <= 37; ++fg)
            for (uint8_t bg = 40; bg <= 47; ++bg)
                for (uint8_t style : styles)
                    cells.push_back(DrawCell{ch, fg, bg, style});
    const int columns = 64;
    const int rows = static_cast<int>((cells.size() + columns - 1) / columns) * 2;
    // Every cell twice: in the top half as it is, in the bottom half selected.
    FakeScreen screen(rows, columns);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int r = static_cast<int>(i) / columns, c = static_cast<int>(i) % columns;
        screen.put(r, c, cells[i]);
        screen.put(r + rows / 2, c, cells[i]);
    }
    const TermSelection lowerHalf{true, 1, rows / 2 + 1, columns, rows};
    auto drawing = [&](int r, int c) {
        auto d = std::make_unique<zel::term::ScreenDrawing>();
        d->setWindowSize(QSize(8 * c, 16 * r));
        d->setFont(zel::FontFit::faceFont(1, 10), cell);
        return d;
    };
    auto all = drawing(rows, columns);
    all->update(screen, lowerHalf);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            FakeScreen one(1, 1);
            one.put(0, 0, screen.cellAt(r, c));
            auto alone = drawing(1, 1);
            alone->update(one, TermSelection{r >= rows / 2, 1, 1, 1, 1});
            ASSERT_EQ(all->image().copy(all->cellRect(r, c)), alone->image())
                << "row " << r << ", column " << c;
        }
    }
}

// ---------------------------------------------------------------- pacing

// Chunk after chunk with the event loop between: at most one drawing per
// frame, and the last chunk is drawn at the end.
void drawingWaitsForTheEventLoopAndTheFrame(WindowHarness& h) {
    frmTerm& w = h.window();
    const uint64_t flushes = w.flushCount();
    // Within a chunk nothing is drawn.
    h.feedRaw(repeat("abcdefgh<10><13>", 500));
    EXPECT_EQ(w.flushCount(), flushes);
    const double start = h.clock().nowMs();
    for (int i = 0; i < 200; ++i) {
        h.feedRaw("line " + std::to_string(i) + "\r\n");
        h.clock().advance(1);
    }
    const double elapsed = h.clock().nowMs() - start;
    h.clock().advance(100);
    const uint64_t drawn = w.flushCount() - flushes;
    EXPECT_GE(drawn, 1u);
    EXPECT_LE(drawn, static_cast<uint64_t>(elapsed / frmTerm::kFrameMs + 2));
    EXPECT_EQ(h.screen().CharAt(0, 23), 'l');
    const QImage shown = h.surface();
    w.ClearSurface();
    w.RepaintRegion(false);
    EXPECT_EQ(shown, h.surface());
}

TEST(TermWindowDrawing, DrawingWaitsForTheEventLoopAndTheFrame) {
    WindowHarness h;
    drawingWaitsForTheEventLoopAndTheFrame(h);
}

// The frame rule once on the real clock.
TEST(TermWindowDrawing, DrawingWaitsForTheEventLoopAndTheFrameOnTheRealClock) {
    WindowHarness h(QSize(800, 600), 1, zeltest::TestClock::kReal);
    drawingWaitsForTheEventLoopAndTheFrame(h);
}

// Under a continuous stream the frame timer keeps running from frame to
// frame (starting a timer costs an allocation, so it is not started per
// chunk), and a frame with nothing to draw stops it.
TEST(TermWindowDrawing, TheFrameTimerRunsWhileFramesAreDue) {
    WindowHarness h;
    frmTerm& w = h.window();
    const double start = h.clock().nowMs();
    int chunks = 0;
    int idleBetweenChunks = 0;
    while (h.clock().nowMs() - start < 5 * frmTerm::kFrameMs) {
        h.feedRaw("line " + std::to_string(chunks++) + "\r\n");
        h.clock().advance(1);
        if (!w.frameTimer().isActive()) {
            ++idleBetweenChunks;
        }
    }
    EXPECT_GT(w.flushCount(), 1u);
    EXPECT_EQ(idleBetweenChunks, 0) << "of " << chunks << " chunks";
    h.clock().advance(4 * frmTerm::kFrameMs);
    EXPECT_FALSE(w.frameTimer().isActive());
    const QImage shown = h.surface();
    w.ClearSurface();
    w.RepaintRegion(false);
    EXPECT_EQ(shown, h.surface());
}

// One hold of the cursor serves the screen actions of a chunk; where bytes
// are written in the chunk the cursor stays hidden until the next blink,
// as it would after each action's own hold.
TEST(TermWindowCursor, TheCursorAfterAChunkOfActionsAndBytes) {
    struct Row {
        const char* chunk;
        bool drawn;
    };
    const Row rows[] = {
        {"<ESC>[5;5H", true},    {"<ESC>[5;5H<ESC>[31m<ESC>[K", true}, {"<ESC>[5;5Hx", false},
        {"x<ESC>[5;5H", false},  {"<ESC>[5;5Hx<ESC>[6;6H", false},     {"<ESC>[5;5H<7>", true},
        {"<ESC>[1;1H<8>", true},
    };
    for (const Row& r : rows) {
        WindowHarness h;
        frmTerm& w = h.window();
        w.CursorOn();
        h.feedRaw(streamBytes(r.chunk));
        EXPECT_EQ(w.cursorDrawn(), r.drawn) << r.chunk;
        EXPECT_FALSE(w.busy()) << r.chunk;
    }
}

TEST(TermWindowDrawing, RepaintRegionTakesItsRectangleAndSpacesEmptyCells) {
    WindowHarness h;
    h.feed("<ESC>[1;1HABCDEFGH<ESC>[1;3H<ESC>[K");
    EXPECT_EQ(h.screen().CharAt(2, 0), 0);
    const uint64_t before = h.window().cellsDrawn();
    h.window().RepaintRegion(false, 5, 3, 2, 1);
    EXPECT_EQ(h.window().cellsDrawn() - before, 12u); // columns 2 to 5 of rows 1 to 3
    EXPECT_EQ(h.screen().CharAt(2, 0), 32);
    EXPECT_EQ(h.screen().CharAt(5, 0), 0); // outside the rectangle
}

// A new screen draws nothing while it is being set up (its screen size,
// face and first resize): its first paint comes with its first frame, so a
// screen the host closes again within that frame costs no drawing at all,
// however large the screen.
TEST(TermWindowDrawing, NewScreenPaintsFirstAtItsFrame) {
    WindowHarness h;
    h.feed("<27><8>SIZE 1023,1024<13>");
    h.feedRaw(streamBytes("<27><8>NS<13>"));
    frmTerm& w = h.window();
    ASSERT_EQ(w.Screen().CharsPerLine(), 1023);
    EXPECT_EQ(w.cellsDrawn(), 0u);
    EXPECT_EQ(w.flushCount(), 0u);
    w.flushDrawing(); // the frame
    EXPECT_EQ(w.flushCount(), 1u);
    EXPECT_GT(w.cellsDrawn(), 0u);
    // The first frame draws the whole screen, empty cells spaced.
    EXPECT_EQ(w.Screen().CharAt(1022, 1023), ' ');
    const QImage first = h.surface();
    w.ClearSurface();
    w.RepaintRegion(false);
    EXPECT_EQ(first, h.surface());
}

TEST(TermWindowDrawing, NothingIsDrawnWhilePaintIsOff) {
    WindowHarness h;
    h.feed("first");
    const QImage before = h.surface();
    h.window().setPaintOn(false);
    h.feed("<ESC>[5;5Hsecond");
    EXPECT_EQ(h.surface(), before);
    h.window().setPaintOn(true);
    h.window().flushDrawing();
    EXPECT_NE(h.surface(), before);
}

// ---------------------------------------------------------------- a screen of its own

TEST(TermWindowDrawing, ShowsAnyScreenSource) {
    FakeScreen screen(10, 20);
    screen.text(0, 0, "\xDB\xDB\xDB");
    zeltest::ManualClock clock;
    frmTerm w(clock);
    w.resize(400, 300);
    w.setScreen(&screen);
    w.flushDrawing(); // the window's first frame
    const zel::FontFit::CellGeometry g = w.cellGeometry();
    const QRect blocks(g.xOffset, g.yOffset, 3 * w.cellSize().width(), w.cellSize().height());
    EXPECT_EQ(boundsOf(w.surface(), kWhite), blocks);
    EXPECT_EQ(w.windowsVersion(), 0);
    EXPECT_FALSE(w.ansiText());
}

} // namespace

namespace {

TEST(TermWindowFont, FontSizeIsSetOnlyWithoutAutoSize) {
    FakeScreen screen;
    zeltest::ManualClock clock;
    frmTerm w(clock);
    w.resize(800, 600);
    w.setScreen(&screen);
    const int fitted = w.ScreenFontSize();
    w.setScreenFontSize(fitted + 5);
    EXPECT_EQ(w.ScreenFontSize(), fitted); // AutoSize on: nothing changes
    w.setAutoSize(false);
    w.setScreenFontSize(30);
    EXPECT_EQ(w.ScreenFontSize(), 30);
    EXPECT_GT(w.cellSize().height(), 30);
    w.setAutoSize(true);
    EXPECT_EQ(w.ScreenFontSize(), fitted);
}

TEST(TermWindowFont, FaceChoiceFallsBackToTheFirstFace) {
    FakeScreen screen;
    zeltest::ManualClock clock;
    frmTerm w(clock);
    w.resize(800, 600);
    w.setScreen(&screen);
    w.setFontFace(6);
    EXPECT_EQ(w.fontFace(), 6);
    EXPECT_EQ(QFontInfo(w.screenFont()).family(), "Liberation Serif");
    w.setFontFace(9);
    EXPECT_EQ(w.fontFace(), 1);
    EXPECT_EQ(QFontInfo(w.screenFont()).family(), "DejaVu Sans Mono");
}

// A text area larger than the window: the rows it shows only in part are
// drawn right after a scroll, as a full repaint draws them.
TEST(TermWindowDrawing, ScrollWithRowsCutByTheWindowEdge) {
    FakeScreen screen(25, 80);
    zeltest::ManualClock clock;
    frmTerm w(clock);
    // Larger than a new window, so that the surface is exactly the window.
    w.resize(900, 700);
    w.setAutoSize(false);
    w.setScreenFontSize(24);
    w.setScreen(&screen);
    ASSERT_EQ(w.surface().size(), QSize(900, 700));
    ASSERT_NE(static_cast<int>(700 - w.cellGeometry().yOffset) % w.cellSize().height(), 0);
    ASSERT_GT(w.cellGeometry().cellHeight * 25, 700);
    for (int step = 0; step < 30; ++step) {
        screen.text(24, step % 60, std::string(1 + step % 5, 'A' + step % 26),
                    DrawCell{0, static_cast<uint8_t>(30 + step % 8),
                             static_cast<uint8_t>(40 + step % 3), 1});
        screen.text(step % 25, 3, "\xC4\xC4\xB3");
        if (step % 3 != 1) {
            screen.scrollUp(DrawCell{' ', 37, static_cast<uint8_t>(40 + step % 8), 1});
        }
        if (step % 4 == 0) {
            screen.scrollUp();
            screen.scrollUp();
        }
        w.flushDrawing();
        const QImage incremental = w.surface().copy(w.rect());
        w.ClearSurface();
        w.RepaintRegion(false);
        ASSERT_EQ(incremental, w.surface().copy(w.rect())) << "step " << step;
    }
}

TEST(PcMemDC, SurfaceGrowsOnlyAndExistsOnceBothSidesAreSet) {
    pcMemDC dc;
    EXPECT_FALSE(dc.IsMemDC());
    dc.setWidth(100);
    EXPECT_FALSE(dc.IsMemDC()); // no height yet
    dc.setHeight(50);
    ASSERT_TRUE(dc.IsMemDC());
    EXPECT_EQ(dc.image().size(), QSize(100, 50));
    dc.setWidth(80); // smaller: ignored
    EXPECT_EQ(dc.Width(), 100);
    dc.setHeight(70);
    EXPECT_EQ(dc.image().size(), QSize(100, 70));
    QImage picture(120, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    dc.CreateFromPicture(picture);
    EXPECT_EQ(dc.image().size(), QSize(120, 70));
    EXPECT_EQ(dc.image().pixel(119, 29), qRgb(255, 0, 0));
    EXPECT_EQ(dc.image().pixel(119, 30), qRgb(0, 0, 0));
    dc.Cls();
    EXPECT_EQ(dc.image().pixel(0, 0), qRgb(0, 0, 0));
    dc.SetFont(zel::FontFit::faceFont(1, 12));
    EXPECT_GT(dc.TextWidth("MM"), dc.TextWidth("M"));
    EXPECT_GT(dc.TextHeight("M"), 12);
}

TEST(TermWindowCursor, BackspaceAtColumnZeroLeavesTheCursor) {
    WindowHarness h;
    h.window().CursorOn();
    h.feedRaw("\b");
    EXPECT_TRUE(h.window().cursorDrawn());
    h.feedRaw("a\b");
    EXPECT_FALSE(h.window().cursorDrawn());
}

} // namespace

namespace {

// A smaller font leaves nothing of the larger one's drawing outside the
// new text area.
TEST(TermWindowFont, NewFontSizeClearsTheOldDrawing) {
    FakeScreen screen;
    for (int r = 0; r < 25; ++r) {
        screen.text(r, 0, std::string(80, '\xDB'));
    }
    zeltest::ManualClock clock;
    frmTerm w(clock);
    w.resize(800, 600);
    w.setScreen(&screen);
    w.flushDrawing(); // the window's first frame, in the larger font
    w.setAutoSize(false);
    w.setScreenFontSize(6);
    const zel::FontFit::CellGeometry g = w.cellGeometry();
    const QRect area(g.xOffset, g.yOffset, 80 * w.cellSize().width(), 25 * w.cellSize().height());
    EXPECT_EQ(boundsOf(w.surface().copy(w.rect()), kWhite), area);
}

} // namespace

namespace {

// Every byte but the empty cell, the space and the face's no-break space
// (byte 255 in the PC set, 160 in Windows-1252) leaves ink in its cell:
// control bytes show their PC symbols, the soft hyphen its hyphen, and
// bytes 128 to 159 their characters, not nothing, in fixed and
// proportional faces and in each character set.
TEST(TermWindowGlyphs, EveryByteShowsAGlyph) {
    for (int face : {1, 4, 6, 7}) {
        const int noBreakSpace = face == 4 || face == 6 ? 255 : 160;
        FakeScreen screen(16, 16);
        for (int b = 0; b < 256; ++b) {
            screen.put(b / 16, b % 16, DrawCell{static_cast<uint8_t>(b), 37, 40, 1});
        }
        zeltest::ManualClock clock;
        frmTerm w(clock);
        w.resize(800, 600);
        w.setFontFace(face);
        w.setScreen(&screen);
        w.flushDrawing(); // the window's first frame
        const QImage image = w.surface();
        for (int b = 0; b < 256; ++b) {
            const QRect cell(w.cellGeometry().xOffset + (b % 16) * w.cellSize().width(),
                             w.cellGeometry().yOffset + (b / 16) * w.cellSize().height(),
                             w.cellSize().width(), w.cellSize().height());
            const bool blank = b == 0 || b == 32 || b == noBreakSpace;
            EXPECT_EQ(allColour(image, cell, kBlack), blank) << "face " << face << " byte " << b;
        }
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- write lanes

// One window for each write lane, loaded, open and shown the same way, with
// the cursor drawn (a written byte hides it).
struct LaneWindow {
    zeltest::ManualClock clock;
    frmTerm w{clock};
    LaneWindow() {
        w.resize(800, 600);
        w.Load();
        w.TerminalOpen();
        w.TurnOnOffCursor(false);
        w.flushDrawing();
        w.CursorOn();
    }
};

// The window's two write lanes leave the same screen: WriteTerm byte by
// byte and WriteText with the whole run give the same cells, attributes,
// cursor and drawing, for every kind of text.
TEST(TermWindowLanes, WriteTextDrawsAsWriteTerm) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint8_t> attributes; // set before the text
    };
    const Case cases[] = {
        {"plain", "Hello, world", {}},
        {"a short word", "Total", {}},
        {"line ends", "one\r\ntwo\n\rthree\r\n\r\nfour\r"s, {}},
        {"wrapping at the right edge", std::string(77, 'e') + "wraps onto the next row", {}},
        {"Windows-1252 above 0x7F", "caf\xE9 \x80 \x93quoted\x94 \xB0\xB3\xC4\xDB \xFF"s, {}},
        {"attributes in effect", "coloured and reversed", {33, 44, 7}},
        {"the bytes of their own", "\bbell\x07 back\b\b\x00nul\x11"s + "dc1\ttab", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneWindow bytes;
        LaneWindow run;
        for (const uint8_t code : c.attributes) {
            bytes.w.Screen().term_setattr(code);
            run.w.Screen().term_setattr(code);
        }
        const auto* text = reinterpret_cast<const uint8_t*>(c.text.data());
        for (size_t i = 0; i < c.text.size(); ++i) {
            bytes.w.WriteTerm(text[i]);
        }
        size_t done = 0;
        run.w.WriteText(text, c.text.size(), done);
        EXPECT_EQ(done, c.text.size());

        const zel::term::ScreenSource& a = *bytes.w.screen();
        const zel::term::ScreenSource& b = *run.w.screen();
        ASSERT_EQ(a.rowCount(), b.rowCount());
        ASSERT_EQ(a.columnCount(), b.columnCount());
        for (int row = 0; row < a.rowCount(); ++row) {
            for (int column = 0; column < a.columnCount(); ++column) {
                ASSERT_EQ(a.cellAt(row, column), b.cellAt(row, column))
                    << "row " << row << ", column " << column;
            }
        }
        EXPECT_EQ(a.cursorRow(), b.cursorRow());
        EXPECT_EQ(a.cursorColumn(), b.cursorColumn());
        EXPECT_EQ(bytes.w.cursorDrawn(), run.w.cursorDrawn());
        EXPECT_EQ(bytes.w.frameTimer().isActive(), run.w.frameTimer().isActive());
        bytes.w.flushDrawing();
        run.w.flushDrawing();
        EXPECT_TRUE(bytes.w.surface() == run.w.surface()) << "the drawings differ";
    }
}

} // namespace
