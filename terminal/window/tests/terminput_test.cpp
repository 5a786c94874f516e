// The terminal window's keyboard, mouse, clipboard, beeps and screen width:
// key events as desktops send them, and the exact bytes the host receives.
#include "terminal/window/TermKeyboard.h"
#include "terminal/window/tests/InputHarness.h"

#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

using zel::term::frmTerm;

namespace {

// One key press and the exact bytes the host must get for it; an empty expected string means the
// press sends nothing at all.
struct KeyRow {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    QString text; // the text a desktop puts in the event
    std::string expected;
};

// A null QString, for keys whose events carry no text, such as the arrows and the function keys.
const QString kNoText;

// Builds the table one key at a time; C, S, A and N are short names for the Ctrl, Shift, Alt and
// no-modifier flags, combined with | where a desktop holds several.
std::vector<KeyRow> keyRows() {
    const auto C = Qt::ControlModifier;
    const auto S = Qt::ShiftModifier;
    const auto A = Qt::AltModifier;
    const auto N = Qt::NoModifier;
    // Some rows show that the key wins over the event's text: Delete carrying 0x7f still sends
    // 0x04, and Ctrl+Home sends what Home sends. Ctrl+1, Ctrl+Enter and Alt+x send nothing. Ctrl+@
    // expects std::string(1, '\0') because a plain "\0" literal would build an empty std::string.
    return {
        {"Page Up", Qt::Key_PageUp, N, kNoText, "\x0f"},
        {"Page Down", Qt::Key_PageDown, N, kNoText, "\x10"},
        {"End", Qt::Key_End, N, kNoText, "\x05"},
        {"Home", Qt::Key_Home, N, kNoText, "\x01"},
        {"Left", Qt::Key_Left, N, kNoText, "\x15"},
        {"Up", Qt::Key_Up, N, kNoText, "\x1a"},
        {"Right", Qt::Key_Right, N, kNoText, "\x06"},
        {"Down", Qt::Key_Down, N, kNoText, "\x0a"},
        {"Insert", Qt::Key_Insert, N, kNoText, "\x09"},
        {"Delete with its text", Qt::Key_Delete, N, QString("\x7f"), "\x04"},
        {"Ctrl+Home", Qt::Key_Home, C, kNoText, "\x01"},
        {"Enter", Qt::Key_Return, N, QString("\r"), "\r"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QString("\r"), "\r"},
        {"Backspace", Qt::Key_Backspace, N, QString("\b"), "\b"},
        {"Tab", Qt::Key_Tab, N, QString("\t"), "\t"},
        {"Shift+Tab", Qt::Key_Backtab, S, QString("\t"), "\t"},
        {"Esc", Qt::Key_Escape, N, QString("\x1b"), "\x1b"},
        {"a", Qt::Key_A, N, QString("a"), "a"},
        {"Shift+A", Qt::Key_A, S, QString("A"), "A"},
        {"space", Qt::Key_Space, N, QString(" "), " "},
        {"e acute", Qt::Key_Eacute, N, QString::fromUtf8("\xc3\xa9"), "\xe9"},
        {"euro sign", Qt::Key_unknown, N, QString::fromUtf8("\xe2\x82\xac"), "\x80"},
        {"no Windows-1252 code", Qt::Key_unknown, N, QString::fromUtf8("\xce\xa9"), ""},
        {"Ctrl+A with its text", Qt::Key_A, C, QString("\x01"), "\x01"},
        {"Ctrl+Z", Qt::Key_Z, C, QString("\x1a"), "\x1a"},
        {"Ctrl+Q", Qt::Key_Q, C, QString("\x11"), "\x11"},
        {"Ctrl+Shift+M", Qt::Key_M, C | S, QString("\r"), "\x0d"},
        {"Ctrl+[", Qt::Key_BracketLeft, C, QString("\x1b"), "\x1b"},
        {"Ctrl+\\", Qt::Key_Backslash, C, QString("\x1c"), "\x1c"},
        {"Ctrl+]", Qt::Key_BracketRight, C, QString("\x1d"), "\x1d"},
        {"Ctrl+^", Qt::Key_AsciiCircum, C | S, QString("\x1e"), "\x1e"},
        {"Ctrl+_", Qt::Key_Underscore, C | S, QString("\x1f"), "\x1f"},
        {"Ctrl+@", Qt::Key_At, C | S, QString(QChar(0)), std::string(1, '\0')},
        {"Ctrl+1 is not a character", Qt::Key_1, C, QString("1"), ""},
        {"Ctrl+Enter", Qt::Key_Return, C, QString("\r"), ""},
        {"Ctrl alone", Qt::Key_Control, C, kNoText, ""},
        {"Alt+x", Qt::Key_X, A, QString("x"), ""},
        {"Pause alone", Qt::Key_Pause, N, kNoText, ""},
        {"Print", Qt::Key_Print, N, kNoText, ""},
        {"F1", Qt::Key_F1, N, kNoText, "*\r"},
        {"F2", Qt::Key_F2, N, kNoText, "?\r"},
        {"F3", Qt::Key_F3, N, kNoText, "/MSG1\r"},
        {"F4", Qt::Key_F4, N, kNoText, "/MR\r"},
        {"Ctrl+F5 is F5", Qt::Key_F5, C, kNoText, "/\r"},
        {"F6", Qt::Key_F6, N, kNoText, "/CAL\r"},
        {"F7 undefined", Qt::Key_F7, N, kNoText, ""},
        {"Shift+F1 undefined", Qt::Key_F1, S, kNoText, ""},
    };
}

} // namespace

// One harness serves every row. takeSent empties what was sent, so each row is checked only
// against its own bytes. A break count still at zero at the end shows that no row was taken for a
// break.
TEST(TermKeys, BytesTheHostReceivesForEachKey) {
    InputHarness h;
    for (const KeyRow& row : keyRows()) {
        h.press(row.key, row.mods, row.text);
        EXPECT_EQ(h.takeSent(), row.expected) << row.what;
    }
    EXPECT_EQ(h.host().breaks, 0);
}

// The feed programs keys with FKEY lines. The letter pair may come in either order ("AS12" and
// "SA2"). "^27" expands to its byte, and <60>cr<62> feeds the text "<cr>", which the F2 row
// expects to come out as "\r".
TEST(TermKeys, FunctionKeysWithAltAndShiftSendTheirProgrammedStrings) {
    InputHarness h;
    // Keys 13 to 48 defined by the host: Alt adds 12, Shift 24, both 36.
    h.feed("<ESC><8>FKEY A1;alt1<13><ESC><8>FKEY S3;shift3<13><ESC><8>FKEY AS12;^27[A<13>"
           "<ESC><8>FKEY SA2;sa2<60>cr<62><13>");
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        std::string expected;
    } rows[] = {
        {Qt::Key_F1, Qt::AltModifier, "alt1"},
        {Qt::Key_F3, Qt::ShiftModifier, "shift3"},
        {Qt::Key_F12, Qt::AltModifier | Qt::ShiftModifier, "\x1b[A"},
        {Qt::Key_F2, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, "sa2\r"},
    };
    // Alt+Shift+F12 is key 12 + 36 = 48, the top of the range. The F2 row also holds Ctrl, and it
    // still sends the Alt+Shift string, so Ctrl plays no part in the lookup.
    for (const auto& r : rows) {
        h.press(r.key, r.mods, {});
        EXPECT_EQ(h.takeSent(), r.expected) << r.key;
    }
}

// Windows virtual-key codes for Qt keys: letters map to their capitals (A = 65), F1 to F12 to 112
// to 123, Delete to 46 and Control to 17.
TEST(TermKeys, WindowsKeyCodesOfQtKeys) {
    using zel::TermKeyboard::windowsKeyCode;
    EXPECT_EQ(windowsKeyCode(Qt::Key_A), 65);
    EXPECT_EQ(windowsKeyCode(Qt::Key_Z), 90);
    EXPECT_EQ(windowsKeyCode(Qt::Key_F1), 112);
    EXPECT_EQ(windowsKeyCode(Qt::Key_F12), 123);
    EXPECT_EQ(windowsKeyCode(Qt::Key_Delete), 46);
    // The second argument picks the keypad code, so Qt's Key_5 from the number pad gives 101
    // rather than the 53 of the top row.
    EXPECT_EQ(windowsKeyCode(Qt::Key_5, true), 101);
    EXPECT_EQ(windowsKeyCode(Qt::Key_BracketLeft), 219);
    EXPECT_EQ(windowsKeyCode(Qt::Key_Control), 17);
}

TEST(TermKeys, TypedKeysGoOutOnlyWhileTheTerminalIsOpen) {
    InputHarness h;
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    // With the terminal closed, every typed key is dropped below: letters, arrows, F1, Ctrl+A and
    // the Ctrl+V paste.
    h.window().TerminalClose();
    h.press(Qt::Key_A, Qt::NoModifier, "a");
    h.press(Qt::Key_Up);
    h.press(Qt::Key_F1);
    h.press(Qt::Key_A, Qt::ControlModifier, "\x01");
    h.press(Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(h.takeSent(), "");
    // Break and the menu's paste work whatever the terminal says.
    h.press(Qt::Key_Pause, Qt::ControlModifier, {});
    // A break is counted apart from the bytes, so it gets through while the terminal is closed.
    EXPECT_EQ(h.host().breaks, 1);
    // The menu's paste sends the clipboard even while closed, unlike the Ctrl+V pressed above.
    h.window().pasteAction()->trigger();
    EXPECT_EQ(h.takeSent(), "pasted");
    // After reopening, the same plain key goes out again, so the earlier drop came from the closed
    // state alone.
    h.window().TerminalOpen();
    h.press(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(h.takeSent(), "a");
}

TEST(TermKeys, CtrlBreakSendsABreakAndNoByte) {
    InputHarness h;
    h.press(Qt::Key_Pause, Qt::ControlModifier, {});
    h.press(Qt::Key_Cancel, Qt::ControlModifier, {});
    // Under X11 Ctrl+Pause is the keysym Break, which Qt gives as key 0.
    QKeyEvent xBreak(QEvent::KeyPress, 0, Qt::ControlModifier, 0x6e,
                     zel::TermKeyboard::kXKeysymBreak, 0x4);
    QApplication::sendEvent(&h.window(), &xBreak);
    // Three breaks, one for each of Ctrl+Pause, Ctrl+Cancel and the X11 keysym event; none of them
    // sends a byte.
    EXPECT_EQ(h.host().breaks, 3);
    EXPECT_EQ(h.takeSent(), "");
    // Any other key Qt has no code for sends nothing.
    QKeyEvent other(QEvent::KeyPress, 0, Qt::ControlModifier, 0x6e, 0xff6a, 0x4);
    // Same shape as the X11 event but with a different keysym; it neither breaks nor sends
    // anything.
    QApplication::sendEvent(&h.window(), &other);
    EXPECT_EQ(h.host().breaks, 3);
    EXPECT_EQ(h.takeSent(), "");
}

TEST(TermKeys, CtrlStateComesFromEachEvent) {
    InputHarness h;
    // Ctrl pressed here and released while another window had the keyboard
    // (no release reaches this window): a later key is a plain key.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    // Only the press of Control is sent, never its release. The next key carries no modifier, and
    // it must go out as plain "a".
    QApplication::sendEvent(&h.window(), &down);
    h.press(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(h.takeSent(), "a");
}

TEST(TermKeys, CarriageReturnAsCrLfWhenAsked) {
    InputHarness h;
    // With the flag set, Return's "\r" goes out followed by "\n".
    h.window().setCRtoCRLF(true);
    h.press(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(h.takeSent(), "\r\n");
}

// ---- clipboard

class TermClipboard : public ::testing::Test {
protected:
    // Each fixture builds its own harness from a settings path and a clock kind. Subclasses pass
    // the real clock through this constructor.
    explicit TermClipboard(zeltest::TestClock::Kind clock = zeltest::TestClock::kManual)
        : h("/nonexistent/term.ini", clock) {}
    void SetUp() override {
        // Clears the screen, then uses ESC[row;colf to write three rows. Row 1 ends in three
        // spaces and row 2 starts with two, which tests the trimming and keeping of blanks.
        h.feed("<ESC>[2J<ESC>[1;1fHello World   <ESC>[2;1f  second row<ESC>[3;1fthird");
        h.window().flushDrawing();
    }
    // Drags the left mouse button from one cell to another (1-based).
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&h.window(), Qt::LeftButton, Qt::NoModifier, centre(from));
        QMouseEvent move(QEvent::MouseMove, QPointF(centre(to)),
                         QPointF(h.window().mapToGlobal(centre(to))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&h.window(), &move);
        QTest::mouseRelease(&h.window(), Qt::LeftButton, Qt::NoModifier, centre(to));
    }
    // Pixel centre of a 1-based cell. With xOffset 0 and a cell width of 8, column 1 maps to x =
    // (1 - 0.5) x 8 = 4. The offsets come from cellGeometry, so a menu bar above the screen is
    // taken into account.
    QPoint centre(QPoint cell) {
        const zel::FontFit::CellGeometry g = h.window().cellGeometry();
        return QPoint(static_cast<int>(g.xOffset + (cell.x() - 0.5) * g.cellWidth),
                      static_cast<int>(g.yOffset + (cell.y() - 0.5) * g.cellHeight));
    }
    void copyOfAMouseSelectionAfterCursorBlinks() {
        // Cells (14,3) to (1,1) span rows 1 to 3 and columns 1 to 14. The trailing spaces of row 1
        // are dropped in the copy, the leading spaces of row 2 are kept, and rows are joined with
        // \r\n.
        drag(QPoint(14, 3), QPoint(1, 1)); // corners either way round
        ASSERT_TRUE(h.window().selection().shown);
        // The cursor blinks twice: the selection stays.
        h.window().blinkTick();
        h.window().blinkTick();
        // Two blink ticks plus clock time past two blink periods. A selection that survived them
        // was not cleared by the cursor's blinking.
        h.clock().advance(2 * frmTerm::kCursorBlinkMs + 50);
        ASSERT_TRUE(h.window().selection().shown);
        // Ctrl+C with a selection copies and clears it, and sends the host nothing. Compare the
        // click-only test, where the same key sends 0x03.
        h.press(Qt::Key_C, Qt::ControlModifier, "\x03");
        EXPECT_EQ(h.takeSent(), "") << "a copy sends nothing";
        EXPECT_FALSE(h.window().selection().shown);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QStringLiteral("Hello World\r\n  second row\r\nthird"));
    }
    InputHarness h;
};

TEST_F(TermClipboard, CopyOfAMouseSelectionAfterCursorBlinks) {
    copyOfAMouseSelectionAfterCursorBlinks();
}

// The blink rule once on the real clock.
class TermClipboardOnTheRealClock : public TermClipboard {
protected:
    TermClipboardOnTheRealClock() : TermClipboard(zeltest::TestClock::kReal) {}
};

TEST_F(TermClipboardOnTheRealClock, CopyOfAMouseSelectionAfterCursorBlinks) {
    copyOfAMouseSelectionAfterCursorBlinks();
}

// Showing the menu bar pushes the screen down: the cell offset is at least the bar's height, yet
// drag still finds "Hello" at cell (1,1).
TEST_F(TermClipboard, WithTheMenuBarTheScreenLiesBelowIt) {
    h.window().setMenuBarShown(true);
    QStringList titles;
    for (QAction* a : h.window().menuBar()->actions()) {
        titles << a->text();
    }
    EXPECT_EQ(titles, QStringList({"&File", "F&ont", "Printer", "Knowledge Base", "Remote"}));
    ASSERT_GT(h.window().menuBar()->height(), 0);
    EXPECT_GE(h.window().cellGeometry().yOffset, h.window().menuBar()->height());
    // The right-click menu no longer repeats the menus.
    EXPECT_EQ(h.window().rightClickMenu()->actions().size(), 3);
    drag(QPoint(1, 1), QPoint(5, 2));
    h.press(Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello\r\n  sec"));
}

TEST_F(TermClipboard, OneRowSelectionHasNoLineEnd) {
    // The arguments are two corners, column then row, in either order. Columns 7 to 11 of row 1
    // hold "World".
    EXPECT_EQ(h.window().GetSelectionText(7, 1, 11, 1), "World");
    // Columns 3 to 10 of rows 2 to 5 give "second r", "ird" and two empty rows. That is four rows
    // with three \r\n between them, so the last row adds nothing.
    EXPECT_EQ(h.window().GetSelectionText(10, 5, 3, 2), "second r\r\nird\r\n\r\n");
}

TEST_F(TermClipboard, ClickWithoutDragLeavesNoSelection) {
    // Press and release on the same cell make no selection, so Ctrl+C below falls through to the
    // host as byte 0x03.
    drag(QPoint(2, 2), QPoint(2, 2));
    EXPECT_FALSE(h.window().selection().shown);
    h.press(Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(h.takeSent(), "\x03");
}

TEST_F(TermClipboard, CopyAndPasteGoThroughWindows1252) {
    // Writes bytes 233 and 128 on row 4. The copy must turn them into é and € through
    // Windows-1252. On paste, é goes back to byte 0xe9 and Ω, which has no Windows-1252 code, is
    // dropped.
    h.feed("<ESC>[4;1f<233><128>");
    h.window().flushDrawing();
    drag(QPoint(1, 4), QPoint(2, 4));
    // Enabled by hand before the trigger, so the copy runs from the action itself.
    h.window().copyAction()->setEnabled(true);
    h.window().copyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    QGuiApplication::clipboard()->setText(QString::fromUtf8("h\xc3\xa9llo \xce\xa9!"));
    h.press(Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(h.takeSent(), "h\xe9llo !");
}

// Each of \n, \r and \r\n counts as one line end and goes out as \r\n. "\r\r\n" is therefore two
// ends, \r then \r\n, and "\n\r" is two as well. Ctrl+V and the menu must agree on every row.
TEST_F(TermClipboard, PastedLinesEndInCrLf) {
    const struct {
        const char* clipboard;
        std::string sent;
    } rows[] = {
        {"alpha\nbeta\r\ngamma", "alpha\r\nbeta\r\ngamma"},
        {"mac\rline", "mac\r\nline"},
        {"last\n", "last\r\n"},
        {"\n\nblank lines", "\r\n\r\nblank lines"},
        {"cr cr lf\r\r\n", "cr cr lf\r\n\r\n"},
        {"lf cr\n\r", "lf cr\r\n\r\n"},
        {"one line", "one line"},
    };
    for (const auto& r : rows) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(r.clipboard));
        h.press(Qt::Key_V, Qt::ControlModifier, "\x16");
        EXPECT_EQ(h.takeSent(), r.sent) << "Ctrl+V: " << r.clipboard;
        h.window().pasteAction()->trigger();
        EXPECT_EQ(h.takeSent(), r.sent) << "menu: " << r.clipboard;
    }
}

TEST_F(TermClipboard, PasteWithoutTextSendsByte22OrBeeps) {
    // With an empty clipboard, Ctrl+V falls back to sending its own byte 0x16. The menu's paste
    // sends nothing and records one beep instead.
    QGuiApplication::clipboard()->clear();
    h.press(Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(h.takeSent(), "\x16");
    h.window().pasteAction()->trigger();
    EXPECT_EQ(h.takeSent(), "");
    ASSERT_EQ(h.beeps.size(), 1u);
    EXPECT_EQ(h.beeps[0], std::make_pair(100, 100));
}

TEST_F(TermClipboard, ResizeDropsTheSelection) {
    drag(QPoint(1, 1), QPoint(5, 2));
    ASSERT_TRUE(h.window().selection().shown);
    h.window().resize(700, 500);
    EXPECT_FALSE(h.window().selection().shown);
}

// ---- the menu bar and the keyboard

class TermMenuBarKeys : public ::testing::Test {
protected:
    // The window is shown and made active because QTest key clicks go to the focus widget. An
    // ASSERT failure here skips the test body.
    void SetUp() override {
        h.window().setMenuBarShown(true);
        h.window().show();
        h.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
    }
    // Where the window system's keys go while the window is active: to an
    // open menu, else to the window's focus widget.
    QWidget* keyTarget() {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            return popup;
        }
        return h.window().focusWidget() ? h.window().focusWidget() : &h.window();
    }
    // Processing events after each key lets a menu open or close before the next check.
    void type(Qt::Key key) {
        QTest::keyClick(keyTarget(), key);
        QCoreApplication::processEvents();
    }
    // Clicks the middle of the menu's title on the bar, which opens that menu.
    void clickTitle(QMenu* menu) {
        QMenuBar* bar = h.window().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->actionGeometry(menu->menuAction()).center());
    }
    InputHarness h;
};

TEST_F(TermMenuBarKeys, AMenuOpenedByMouseAndClosedGivesTheKeyboardBackToTheScreen) {
    for (QMenu* menu : {h.window().printerMenu(), h.window().fileMenu()}) {
        SCOPED_TRACE(menu->title().toStdString());
        // Opened by mouse and closed with Escape, the menu must hand the keyboard back. Return
        // then Down reach the screen as "\r" and the Down byte 0x0a, which is the "\r\n" expected,
        // not a CR/LF pair.
        clickTitle(menu);
        ASSERT_TRUE(menu->isVisible());
        type(Qt::Key_Escape);
        EXPECT_FALSE(menu->isVisible());
        EXPECT_NE(h.window().focusWidget(), h.window().menuBar()) << "the bar kept the keyboard";
        type(Qt::Key_Return);
        type(Qt::Key_Down);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a key opened a menu";
        EXPECT_EQ(h.takeSent(), "\r\n");
        // Closes any menu a key opened by mistake, so the next pass starts with none open.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    }
}

TEST_F(TermMenuBarKeys, MovingAlongTheBarKeepsTheKeysInTheMenus) {
    clickTitle(h.window().fontMenu());
    // Right moves the open menu along the bar. Escape then closes it, and Down reaches the screen
    // as 0x0a.
    type(Qt::Key_Right); // from the Font menu to the Printer menu
    EXPECT_TRUE(h.window().printerMenu()->isVisible());
    type(Qt::Key_Escape);
    type(Qt::Key_Down);
    EXPECT_EQ(h.takeSent(), "\n");
}

// ---- beeps and screen width

void oneBeepPerBurstOfBells(InputHarness& h) {
    // Four bells in two feeds: none sounds at once, and they make a single beep once the delay
    // passes. A later bell, after that delay, makes a second beep.
    h.feed("<7><7>x<7>");
    h.feed("<7>");
    EXPECT_TRUE(h.beeps.empty());
    h.clock().advance(frmTerm::kBeepDelayMs + 100);
    ASSERT_EQ(h.beeps.size(), 1u);
    EXPECT_EQ(h.beeps[0], std::make_pair(900, 250));
    h.feed("<7>");
    h.clock().advance(frmTerm::kBeepDelayMs + 100);
    EXPECT_EQ(h.beeps.size(), 2u);
}

TEST(TermWindowFeatures, OneBeepPerBurstOfBells) {
    InputHarness h;
    oneBeepPerBurstOfBells(h);
}

// The beep rule once on the real clock.
TEST(TermWindowFeatures, OneBeepPerBurstOfBellsOnTheRealClock) {
    InputHarness h("/nonexistent/term.ini", zeltest::TestClock::kReal);
    oneBeepPerBurstOfBells(h);
}

TEST(TermWindowFeatures, ScreenWidthTogglesBetween132And80) {
    InputHarness h;
    // Each trigger flips between 132 and 80 characters per line and changes the item's text to
    // name the other width.
    QAction* item = h.window().screenWidthAction();
    EXPECT_EQ(item->text(), QStringLiteral("132 Chars Per Line"));
    item->trigger();
    EXPECT_EQ(h.window().Screen().CharsPerLine(), 132);
    EXPECT_EQ(item->text(), QStringLiteral("80 Char per Line"));
    item->trigger();
    EXPECT_EQ(h.window().Screen().CharsPerLine(), 80);
    EXPECT_EQ(item->text(), QStringLiteral("132 Char per Line"));
}
