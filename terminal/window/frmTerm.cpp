#include "terminal/window/frmTerm.h"

#include "htmllabel/StepErrors.h"
#include "platform/hostpath/HostPathMapper.h"
#include "shared/Codepages.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/HostNumber.h"
#include "terminal/window/CWindowsVersion.h"
#include "terminal/window/TermKeyboard.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Runs a window event's work; no error leaves an event handler or timer
// slot (a failed step leaves the window as it was drawn).
template <class F> void guarded(F&& work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kInitialPointSize = 10;
constexpr double kInchesPerMeter = 39.3700787;
} // namespace

frmTerm::frmTerm(zel::Clock& clock, QWidget* parent) : QWidget(parent), m_clock(clock) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_windowsVersion = CWindowsVersion().GetVersion();
    m_font = FontFit::faceFont(m_faceIndex, kInitialPointSize);
    m_drawing.setDotsPerMeter(static_cast<int>(std::lround(logicalDpiX() * kInchesPerMeter)),
                              static_cast<int>(std::lround(logicalDpiY() * kInchesPerMeter)));
    m_drawing.setWindowSize(size());
    // The frame timer runs for as long as frames are due: each tick draws
    // what changed, and a tick with nothing to draw stops it. Under a
    // continuous stream it is started once, not once per chunk (starting a
    // timer costs an allocation).
    m_drawTimer = m_clock.createTimer(kFrameMs, false, [this] {
        guarded([this] {
            if (m_drawTimer->interval() != kFrameMs) {
                m_drawTimer->setInterval(kFrameMs); // from now on once per frame
            }
            if (m_drawPending) {
                flushDrawing();
            } else {
                m_drawTimer->stop();
            }
        });
    });
    m_cursorTimer = m_clock.createTimer(kCursorBlinkMs, false, [this] { blinkTick(); });
    m_cursorTimer->start();
    m_lastDrawAt = m_clock.seconds();
    m_beepTimer =
        m_clock.createTimer(kBeepDelayMs, true, [this] { guarded([this] { beepTimerFired(); }); });
    m_beeper = [](int, int) { QApplication::beep(); };
    m_core.SetBellHandler([this] { bell(); });
    m_core.SetHelpBoxHandler([this](int index, bool filled) { helpBoxChanged(index, filled); });
    // A new cell or font re-places the boxes at their cells, in the font.
    connect(this, &frmTerm::cellGeometryChanged, this, [this] {
        for (const QPointer<frmHelp>& box : m_helpBoxes) {
            if (box)
                zel::html::resumeAfterError("frmTerm.cellGeometryChanged help box",
                                            [&] { baseHelpBox(*box); });
        }
    });
    setFocusPolicy(Qt::StrongFocus);
    // A size of its own, so that showing the window never shrinks it to
    // what its children (the menu bar) cover.
    resize(kDefaultWidth, kDefaultHeight);
    buildMenus();
}

frmTerm::~frmTerm() {
    // A chooser set from outside may be gone by now; its dialog, a child of
    // this window, is deleted below all the same.
    m_qtPrinterChooser.close();
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        delete dialog;
    }
}

void frmTerm::closeDialogs() {
    m_printerChooser->close();
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        delete dialog;
    }
}

// ---- the plug-in object's members

void frmTerm::Load() {
    if (m_core.Loaded()) {
        return;
    }
    m_core.Load(); // the screen's one-time set-up
    // Loaded again after the user closed it: its lists start anew.
    rebuildKnowledgeBaseMenu();
    rebuildRemoteMenu();
    m_drawing.setWindowSize(size());
    term_setfontsize();
    ClearSurface();
    repaintWhole();
    // The screen starts with the cursor drawn at (0, 0), blinking.
    m_cursorHeld = false;
    CursorOn();
    if (m_cursorEnabled) {
        m_cursorTimer->start();
    }
}

void frmTerm::Unload() {
    if (!m_core.Loaded()) {
        return;
    }
    TurnOnOffCursor(false);
    m_beepTimer->stop();
    closeDialogs();
    hide();
    m_core.Unload(); // last: the callback may end the program
}

void frmTerm::DisplayTerminalWindows() {
    guarded([this] { ReadINIFile(); });
    m_core.DisplayTerminalWindows();
    show();
    screenChanged(false);
}

// ---- help boxes

void frmTerm::ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width, int16_t Height,
                          const std::string& HelpInfo) {
    m_core.ShowHelpBox(Index, Top, Left, Width, Height, HelpInfo);
    setFocus(Qt::OtherFocusReason);
}

void frmTerm::HideHelpBox(int16_t Index) {
    m_core.HideHelpBox(Index);
    setFocus(Qt::OtherFocusReason);
}

frmHelp* frmTerm::helpBox(int index) const {
    if (index < 0 || index >= term::kHelpBoxes)
        return nullptr;
    return m_helpBoxes[static_cast<size_t>(index)].data();
}

void frmTerm::baseHelpBox(frmHelp& box) {
    const FontFit::CellGeometry g = cellGeometry();
    auto to16 = [](int v) {
        return static_cast<int16_t>(
            std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
    };
    box.SetBase(to16(g.xOffset), to16(g.yOffset), g.cellWidth, g.cellHeight);
    box.FontInfo(
        FontFit::face(m_faceIndex).fontName,
        static_cast<int16_t>(std::clamp(ScreenFontSize(), 0, static_cast<int>(INT16_MAX))));
}

void frmTerm::helpBoxChanged(int index, bool filled) {
    QPointer<frmHelp>& slot = m_helpBoxes.at(static_cast<size_t>(index));
    if (slot) {
        frmHelp* old = slot.data();
        slot.clear();
        old->hide();
        old->deleteLater();
    }
    if (!filled)
        return;
    const auto& info = m_core.HelpBox(index);
    if (!info)
        return;
    // Each step of the set-up goes on after a failed one: a box whose text
    // could not be laid out is still placed and can be closed.
    auto* box = new frmHelp(m_clock, this);
    slot = box;
    using zel::html::resumeAfterError;
    resumeAfterError("frmTerm.ShowHelpBox cells",
                     [&] { box->SetBoxCord(info->top, info->left, info->width, info->height); });
    resumeAfterError("frmTerm.ShowHelpBox text", [&] { box->setHelpInfo(info->text); });
    resumeAfterError("frmTerm.ShowHelpBox base", [&] { baseHelpBox(*box); });
    box->setCloseHandler([this, index] { HideHelpBox(static_cast<int16_t>(index)); });
    box->setDroppedHandler(
        [this, index, box] { m_core.MoveHelpBox(index, box->BoxTop(), box->BoxLeft()); });
    resumeAfterError("frmTerm.ShowHelpBox show", [&] { box->ShowBox(); });
}

void frmTerm::MakeActive() {
    m_core.MakeActive();
    raise();
    activateWindow();
}

void frmTerm::SetFocus() {
    m_core.SetFocus();
    setFocus(Qt::OtherFocusReason);
}

void frmTerm::SetWindowState(int16_t state) {
    m_core.SetWindowState(state);
    switch (state) {
    case term::kWindowMinimized:
        setWindowState(Qt::WindowMinimized);
        break;
    case term::kWindowMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

void frmTerm::TerminalOpen() {
    const bool first = !m_screen->initialised();
    m_core.TerminalOpen();
    if (first) {
        term_setfontsize();
        ClearSurface();
        repaintWhole();
        CursorOn();
    }
    TurnOnOffCursor(true);
}

void frmTerm::TerminalClose() {
    TurnOnOffCursor(false);
    m_core.TerminalClose();
}

void frmTerm::WriteTerm(uint8_t Ch) {
    const bool moves = Ch != 8 || m_core.Screen().CursorX() >= 1;
    m_core.WriteTerm(Ch);
    if (!moves) {
        return; // a backspace at column 0 does nothing
    }
    // A byte that moves the cursor or puts a cell hides the cursor until
    // the next blink; the cells are drawn within the display frame. One
    // hold serves the screen actions of a whole chunk, so a byte written
    // while it lasts keeps the cursor hidden when the hold ends too.
    if (Ch != 0 && Ch != 7 && Ch != 17) {
        if (m_cursorDrawn) {
            CursorOff();
        }
        if (m_busy) {
            m_cursorHeld = false;
        }
        if (!m_drawPending) {
            screenChanged(false);
        }
    }
}

void frmTerm::ScreenSize(int16_t Width, int16_t Height) {
    m_core.ScreenSize(Width, Height);
    // The surface is cleared, the font fitted to the new size and the whole
    // screen drawn.
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

bool frmTerm::ansiText() const {
    return CWindowsVersion::usesAnsiText(m_windowsVersion);
}

void frmTerm::setScreen(ScreenSource* screen) {
    m_screen = screen ? screen : &m_modelSource;
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

int frmTerm::screenRows() const {
    return m_screen && m_screen->rowCount() != 0 ? m_screen->rowCount() : kDefaultRows;
}

int frmTerm::screenColumns() const {
    return m_screen && m_screen->columnCount() != 0 ? m_screen->columnCount() : kDefaultColumns;
}

void frmTerm::setPaintOn(bool on) {
    m_paintOn = on;
    if (on) {
        screenChanged(false);
    }
}

void frmTerm::Redrawscreen(bool paintOnly) {
    if (m_selection.shown) {
        m_selection.shown = false;
        repaintWhole();
    } else if (paintOnly) {
        repaintWhole();
    }
}

void frmTerm::setAutoSize(bool on) {
    m_autoSize = on;
    term_setfontsize();
    repaintWhole();
}

void frmTerm::setScreenFontSize(int size) {
    if (m_autoSize) {
        return;
    }
    m_font.setPointSize(std::max(1, size));
    term_setfontsize();
    repaintWhole();
}

void frmTerm::setFontFace(int index) {
    const int size = m_font.pointSize();
    m_faceIndex = FontFit::face(index).index;
    m_font = FontFit::faceFont(m_faceIndex, size);
    m_drawing.setGlyphSet(FontFit::glyphSet(FontFit::face(m_faceIndex)));
    ClearSurface();
    term_setfontsize();
    repaintWhole();
}

void frmTerm::term_setfontsize() {
    if (m_drawing.windowSize() != size()) {
        // A hidden window is resized without a resize event until shown.
        m_drawing.setWindowSize(size());
    }
    const int rows = screenRows();
    const int columns = screenColumns();
    if (m_autoSize) {
        m_font.setPointSize(FontFit::fitFontToWindow(m_font, textAreaSize(), rows, columns,
                                                     m_drawing.measureDevice()));
    }
    FontFit::CellGeometry g =
        FontFit::cellGeometry(m_font, textAreaSize(), rows, columns, m_drawing.measureDevice());
    g.yOffset += menuBarHeight(); // the screen lies below the menu bar
    m_drawing.setFont(m_font, g);
    m_fittedRows = rows;
    m_fittedColumns = columns;
    update();
    emit cellGeometryChanged();
}

void frmTerm::ClearSurface() {
    m_drawing.clearSurface();
    update();
}

void frmTerm::repaintWhole() {
    if (!m_firstFrameDrawn) {
        // A new window's first paint goes through the frame pacing like any
        // other change: its set-up steps (load, screen size, face, first
        // resize) draw once between them, and a window closed again within
        // its first frame draws nothing.
        m_wholeRepaintPending = true;
        screenChanged(false);
        return;
    }
    RepaintRegion(false);
}

void frmTerm::RepaintRegion(bool selection, int x1, int y1, int x2, int y2) {
    if (!m_screen || !m_screen->initialised()) {
        return;
    }
    x1 = x1 < 1 ? 1 : x1;
    y1 = y1 < 1 ? 1 : y1;
    x2 = x2 < 1 ? screenColumns() : x2;
    y2 = y2 < 1 ? screenRows() : y2;
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    m_screen->spaceEmptyCells(y1 - 1, x1 - 1, y2 - 1, x2 - 1);
    m_screen->takeChanges();
    m_drawing.forgetCells(x1, y1, x2, y2);
    if (!m_paintOn) {
        return;
    }
    // Without the selection flag the rectangle is drawn without highlight,
    // whatever the selection; the other cells are left as they are.
    TermSelection shown = m_selection;
    shown.shown = selection && m_selection.shown;
    const QRect changed = m_drawing.update(*m_screen, shown, QRect(QPoint(x1, y1), QPoint(x2, y2)));
    update(changed);
    if (m_cursorDrawn) {
        updateCursorArea();
    }
}

void frmTerm::setSelection(const TermSelection& selection) {
    m_selection = selection;
    screenChanged(false);
}

QRect frmTerm::cursorRect() const {
    if (!m_screen) {
        return QRect();
    }
    const FontFit::CellGeometry& g = m_drawing.geometry();
    const int x = static_cast<int>(std::lround(m_screen->cursorColumn() * g.cellWidth + g.xOffset));
    const int y = static_cast<int>(std::lround(m_screen->cursorRow() * g.cellHeight + g.yOffset));
    return QRect(x, y, static_cast<int>(std::lround(g.cellWidth)),
                 static_cast<int>(std::lround(g.cellHeight)));
}

void frmTerm::updateCursorArea() {
    update(m_cursorShownAt);
    m_cursorShownAt = cursorRect();
    update(m_cursorShownAt);
}

void frmTerm::CursorOn() {
    m_cursorDrawn = true;
    if (m_paintOn) {
        updateCursorArea();
    }
}

void frmTerm::CursorOff() {
    if (m_cursorDrawn && m_paintOn) {
        update(m_cursorShownAt);
    }
    m_cursorDrawn = false;
}

void frmTerm::ToggleCursor() {
    if (m_cursorDrawn) {
        CursorOff();
    } else {
        CursorOn();
    }
}

void frmTerm::blinkTick() {
    if (m_cursorEnabled && !m_busy) {
        ToggleCursor();
    }
}

void frmTerm::TurnOnOffCursor(bool on) {
    m_core.TurnOnOffCursor(on);
    if (on) {
        m_cursorTimer->start();
        if (m_cursorHeld) {
            CursorOn();
        }
    } else {
        m_cursorTimer->stop();
    }
}

void frmTerm::HoldCursor(bool hold) {
    if (hold) {
        m_cursorHeld = m_cursorDrawn;
        CursorOff();
    } else if (m_cursorHeld) {
        CursorOn();
    }
}

void frmTerm::DataReceiveStart() {
    m_core.DataReceiveStart();
    m_busy = true;
    HoldCursor(true);
    // The actions that follow change the screen: they are drawn within a
    // frame even if the hold outlasts the chunk.
    screenChanged(false);
}

void frmTerm::DataReceiveEnd() {
    m_core.DataReceiveEnd();
    HoldCursor(false);
    m_busy = false;
    screenChanged(false);
}

void frmTerm::screenChanged(bool hideCursor) {
    if (hideCursor) {
        CursorOff();
    }
    if (m_drawPending) {
        return;
    }
    m_drawPending = true;
    if (!m_drawTimer->isActive()) {
        // The first drawing after a quiet spell comes at once, or when a
        // frame has passed since the last one.
        const double since = (m_clock.seconds() - m_lastDrawAt) * 1000.0;
        m_drawTimer->setInterval(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
        m_drawTimer->start();
    }
}

void frmTerm::flushDrawing() {
    m_drawPending = false;
    if (!m_screen) {
        return;
    }
    m_screen->takeChanges();
    if (!m_paintOn) {
        return;
    }
    if (m_screen->rowCount() != m_fittedRows || m_screen->columnCount() != m_fittedColumns) {
        // A new screen size: the font is fitted to it and everything drawn.
        term_setfontsize();
        m_drawing.clearSurface();
    }
    if (m_wholeRepaintPending && m_screen->initialised()) {
        m_wholeRepaintPending = false;
        m_screen->spaceEmptyCells(0, 0, screenRows() - 1, screenColumns() - 1);
        m_drawing.forgetAll();
    }
    const QRect changed = m_drawing.update(*m_screen, m_selection);
    m_firstFrameDrawn = m_firstFrameDrawn || m_screen->initialised();
    m_lastDrawAt = m_clock.seconds();
    ++m_flushes;
    if (!changed.isEmpty()) {
        update(changed);
    }
    if (m_cursorDrawn) {
        updateCursorArea();
    }
}

void frmTerm::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    const QImage& image = m_drawing.image();
    if (image.isNull()) {
        p.fillRect(area, Qt::black);
        return;
    }
    p.drawImage(area.topLeft(), image, area);
    if (m_cursorDrawn && m_paintOn && m_screen) {
        // The cursor block is the cell inverted, drawn over the image so the
        // image never holds it.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(cursorRect(), Qt::white);
    }
}

void frmTerm::fitToWindow() {
    // The window was exposed anew: a shown selection goes.
    m_selection.shown = false;
    m_drawing.setWindowSize(size());
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

void frmTerm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMenuBar();
    if (isMinimized()) {
        m_paintOn = false;
        return;
    }
    m_paintOn = true;
    guarded([this] { fitToWindow(); });
    if (isVisible()) {
        setFocus(Qt::OtherFocusReason); // last, the window takes the keyboard
    }
}

void frmTerm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    if (isMinimized()) {
        m_paintOn = false;
    } else if (!m_paintOn) {
        m_paintOn = true;
        guarded([this] { fitToWindow(); });
    }
}

// ---- keys

bool frmTerm::event(QEvent* event) {
    // The terminal's keys are its own: F1 to F12 and Tab never go to a
    // menu shortcut or to the focus chain.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) || key->key() == Qt::Key_Tab ||
            key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void frmTerm::sendToHost(const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    if (term::ITerminalCallBack* cb = m_core.Callback()) {
        cb->SendTermData(bytes);
    }
}

void frmTerm::keyPressEvent(QKeyEvent* event) {
    using TermKeyboard::KeyAction;
    const TermKeyboard::KeyResult r = TermKeyboard::translateKey(
        event->key(), event->modifiers(), event->text(), m_crToCrLf, event->nativeVirtualKey());
    event->accept();
    guarded([&] {
        const bool open = m_core.IsTerminalOpen();
        switch (r.action) {
        case KeyAction::None:
            break;
        case KeyAction::Send:
            if (open) {
                sendToHost(r.bytes);
            }
            break;
        case KeyAction::FuncKey:
            if (term::ITerminalCallBack* cb = m_core.Callback(); cb && open) {
                sendToHost(cb->FuncKey(static_cast<int16_t>(r.funcKey)));
            }
            break;
        case KeyAction::Break:
            if (term::ITerminalCallBack* cb = m_core.Callback()) {
                cb->SendBreak();
            }
            break;
        case KeyAction::Copy:
            if (m_selection.shown && m_cutOk) {
                copySelection();
            } else if (open) {
                sendToHost(r.bytes);
            }
            break;
        case KeyAction::Paste: {
            const QString text = QGuiApplication::clipboard()->text();
            if (!open) {
                break;
            }
            if (m_pasteOk && !text.isEmpty()) {
                sendToHost(TermKeyboard::pasteBytes(text));
            } else {
                sendToHost(r.bytes);
            }
            break;
        }
        }
    });
}

// ---- mouse and selection

QPoint frmTerm::cellAt(QPoint pixel) const {
    const FontFit::CellGeometry& g = m_drawing.geometry();
    if (g.cellWidth <= 0 || g.cellHeight <= 0) {
        return QPoint(1, 1);
    }
    const int column = static_cast<int>(std::floor((pixel.x() - g.xOffset) / g.cellWidth)) + 1;
    const int row = static_cast<int>(std::floor((pixel.y() - g.yOffset) / g.cellHeight)) + 1;
    return QPoint(column, row);
}

void frmTerm::dropSelection() {
    if (m_selection.shown) {
        m_selection.shown = false;
        repaintWhole();
    }
}

void frmTerm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    guarded([&] {
        dropSelection();
        const QPoint c = cellAt(event->position().toPoint());
        m_selection.x1 = m_selection.x2 = c.x();
        m_selection.y1 = m_selection.y2 = c.y();
    });
}

void frmTerm::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) {
        return;
    }
    guarded([&] {
        TermSelection& s = m_selection;
        if (s.x2 != s.x1 || s.y2 != s.y1) {
            RepaintRegion(false, s.x1, s.y1, s.x2, s.y2);
        }
        const QPoint c = cellAt(event->position().toPoint());
        s.x2 = c.x();
        s.y2 = c.y();
        if (s.x2 == s.x1 && s.y2 == s.y1) {
            return;
        }
        s.shown = true;
        RepaintRegion(true, s.x1, s.y1, s.x2, s.y2);
    });
}

void frmTerm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        return;
    }
    m_pasteAction->setEnabled(m_pasteOk);
    m_copyAction->setEnabled(m_cutOk && m_selection.shown);
    m_rightClickMenu->popup(event->globalPosition().toPoint());
}

std::string frmTerm::GetSelectionText(int x1, int y1, int x2, int y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, screenColumns());
    y2 = std::min(y2, screenRows());
    std::string text;
    for (int y = y1; y <= y2; ++y) {
        if (x1 <= x2) {
            m_screen->spaceEmptyCells(y - 1, x1 - 1, y - 1, x2 - 1);
        }
        std::string row;
        for (int x = x1; x <= x2; ++x) {
            const uint8_t ch = m_screen->cellAt(y - 1, x - 1).ch;
            row += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        row.erase(row.find_last_not_of(' ') + 1);
        if (y > y1) {
            text += "\r\n";
        }
        text += row;
    }
    return text;
}

void frmTerm::copySelection() {
    m_selection.shown = false;
    repaintWhole();
    const std::string text =
        GetSelectionText(m_selection.x1, m_selection.y1, m_selection.x2, m_selection.y2);
    QClipboard* clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setText(QString::fromStdString(Codepages::cp1252ToUtf8(text)));
}

void frmTerm::pasteFromMenu() {
    const QString text = QGuiApplication::clipboard()->text();
    if (m_pasteOk && !text.isEmpty()) {
        sendToHost(TermKeyboard::pasteBytes(text));
    } else if (m_beeper) {
        m_beeper(100, 100);
    }
}

// ---- beeps

void frmTerm::bell() {
    // A window the user closed keeps taking the host's bytes, silently.
    if (m_core.Loaded() && !m_beepTimer->isActive()) {
        m_beepTimer->start();
    }
}

void frmTerm::beepTimerFired() {
    m_beepTimer->stop();
    if (m_beeper) {
        m_beeper(900, 250);
    }
}

// ---- closing

void frmTerm::closeEvent(QCloseEvent* event) {
    // The window is never kept open; it stays, hidden, as the target of
    // the host's bytes until the plug-in object lets it go.
    event->accept();
    guarded([this] { Unload(); });
}

void frmTerm::exitWindow() {
    close();
}

// ---- the menu bar

int frmTerm::menuBarHeight() const {
    return m_menuBarShown && m_menuBar ? m_menuBar->sizeHint().height() : 0;
}

QSize frmTerm::textAreaSize() const {
    return QSize(width(), std::max(0, height() - menuBarHeight()));
}

void frmTerm::placeMenuBar() {
    if (m_menuBar) {
        m_menuBar->setGeometry(0, 0, width(), menuBarHeight());
    }
}

void frmTerm::setMenuBarShown(bool shown) {
    m_menuBarShown = shown;
    m_menuBar->setVisible(shown);
    // Without a menu bar the window's menus are reached from the
    // right-click menu. The bar shares their actions, so they are taken
    // out of the right-click menu rather than hidden.
    for (QAction* a : m_rightClickExtras) {
        if (shown) {
            m_rightClickMenu->removeAction(a);
        } else if (!m_rightClickMenu->actions().contains(a)) {
            m_rightClickMenu->addAction(a);
        }
    }
    placeMenuBar();
    guarded([this] { fitToWindow(); });
}

// ---- members no host command reaches

void frmTerm::ShowTitleBar(bool bState) {
    const QRect kept = geometry();
    const bool visible = isVisible();
    if (!bState) {
        m_titleTag = windowTitle();
        setWindowTitle(QString());
    } else {
        setWindowTitle(m_titleTag);
    }
    // A new frame re-creates the native window: it is shown again at the
    // rectangle it had.
    setWindowFlag(Qt::FramelessWindowHint, !bState);
    setGeometry(kept);
    if (visible)
        show();
    guarded([this] { term_setfontsize(); });
    update();
}

void frmTerm::ProcessCmd(const std::string& sCmd, bool* bProcessed) {
    using zel::html::resumeAfterError;
    const size_t blank = sCmd.find(' ');
    const std::string word = QString::fromLatin1(sCmd.substr(0, blank)).toUpper().toStdString();
    const std::string arg = blank == std::string::npos ? std::string() : sCmd.substr(blank + 1);
    if (word == "IMAGE") {
        resumeAfterError("frmTerm.ProcessCmd IMAGE", [&] {
            // Five numbers, each followed by ";", then the name.
            int16_t n[5] = {};
            size_t at = 0;
            for (int16_t& value : n) {
                const size_t semi = arg.find(';', at);
                if (semi == std::string::npos)
                    throw zel::ZelError(9, "Subscript out of range", "frmTerm");
                value = term::ToInt16(std::string_view(arg).substr(at, semi - at));
                at = semi + 1;
            }
            const std::string error = DisplayPicture(n[4], n[0], n[1], n[2], n[3], arg.substr(at));
            if (!error.empty())
                throw zel::ZelError(zel::kErrFileNotFound, error, "frmTerm");
        });
        if (bProcessed)
            *bProcessed = true;
    } else if (word == "IMAGECLEAR") {
        resumeAfterError("frmTerm.ProcessCmd IMAGECLEAR",
                         [&] { ClearPicture(term::ToInt16(arg)); });
        if (bProcessed)
            *bProcessed = true;
    } else if (word == "PASTEOK") {
        setPasteOk(arg == "1");
    } else if (word == "CUTOK") {
        setCutOk(arg == "1");
    }
}

std::string frmTerm::DisplayPicture(int16_t PicNum, int16_t TopX, int16_t TopY, int16_t BotX,
                                    int16_t BotY, const std::string& PicName) {
    if (PicNum < 0 || PicNum >= kMaxPictures)
        return "Picture number " + std::to_string(PicNum) + " is out of range";
    const zel::HostPathMapper::Result path =
        zel::HostPathMapper::forUser(m_core.IniFile()).map(PicName);
    if (!path.ok)
        return path.error;
    QImageReader reader(QString::fromStdString(path.path));
    reader.setAllocationLimit(kPictureAllocationMb);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return "Unable to load the picture " + PicName + ": " + reader.errorString().toStdString();
    QPointer<QLabel>& slot = m_pictures[PicNum];
    if (!slot) {
        slot = new QLabel(this);
        slot->setScaledContents(true);
        slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    slot->setGeometry(TopX, TopY, std::max(0, BotX - TopX), std::max(0, BotY - TopY));
    slot->setPixmap(QPixmap::fromImage(image));
    slot->show();
    // Above the screen, below the help boxes.
    for (const QPointer<frmHelp>& box : m_helpBoxes) {
        if (box)
            box->raise();
    }
    return {};
}

void frmTerm::ClearPicture(int16_t PicNum) {
    const auto found = m_pictures.find(PicNum);
    if (found == m_pictures.end())
        return;
    delete found->second.data();
    m_pictures.erase(found);
}

QLabel* frmTerm::picture(int PicNum) const {
    const auto found = m_pictures.find(PicNum);
    return found == m_pictures.end() ? nullptr : found->second.data();
}
