#include "terminal/window/frmTerm.h"

#include "platform/hostpath/HostPathMapper.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/PostToEventLoop.h"
#include "shared/ZelError.h"
#include "terminal/HostNumber.h"
#include "terminal/window/CWindowsVersion.h"
#include "terminal/window/TermKeyboard.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace zel::term {

namespace {

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kInitialPointSize = 10;
constexpr double kInchesPerMeter = 39.3700787;

} // namespace

// The window's timers are made in this order: the frame, the cursor's
// blink, the beep (a manual clock fires timers due at the same moment in
// the order they were made).
frmTerm::frmTerm(zel::Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), drawTimer_(makeFrameTimer()),
      cursor_(
          clock, *this, [this] { return cursorRect(); }, [this] { return paintOn_; }),
      bell_(clock, [this] { return Loaded(); }), menus_(*this, clock) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    windowsVersion_ = CWindowsVersion().GetVersion();
    font_ = FontFit::faceFont(faceIndex_, kInitialPointSize);
    drawing_.setDotsPerMeter(static_cast<int>(std::lround(logicalDpiX() * kInchesPerMeter)),
                             static_cast<int>(std::lround(logicalDpiY() * kInchesPerMeter)));
    drawing_.setWindowSize(size());
    lastDrawAt_ = clock_.seconds();
    SetBellHandler([this] { bell_.ring(); });
    SetHelpBoxHandler([this](int index, bool filled) { helpBoxChanged(index, filled); });
    // A new cell or font re-places the boxes at their cells, in the font.
    connect(this, &frmTerm::cellGeometryChanged, this, [this] {
        for (const QPointer<frmHelp>& box : helpBoxes_) {
            if (box)
                zel::resumeAfterError("frmTerm.cellGeometryChanged help box",
                                      [&] { baseHelpBox(*box); });
        }
    });
    setFocusPolicy(Qt::StrongFocus);
    // A size of its own, so that showing the window never shrinks it to
    // what its children (the menu bar) cover.
    resize(kDefaultWidth, kDefaultHeight);
    menus_.build();
    setPrintQueue(std::make_shared<zel::platform::PrintQueue>(
        std::make_shared<zel::platform::CupsPrintSpooler>(), zel::postToEventLoop));
}

std::unique_ptr<zel::Timer> frmTerm::makeFrameTimer() {
    // The frame timer runs for as long as frames are due: each tick draws
    // what changed, and a tick with nothing to draw stops it. Under a
    // continuous stream it is started once, not once per chunk (starting a
    // timer costs an allocation).
    return clock_.createTimer(kFrameMs, false, [this] {
        zel::resumeAfterError("frmTerm", [this] {
            if (drawTimer_->interval() != kFrameMs) {
                drawTimer_->setInterval(kFrameMs); // from now on once per frame
            }
            if (drawPending_) {
                flushDrawing();
            } else {
                drawTimer_->stop();
            }
        });
    });
}

void frmTerm::setPrintQueue(std::shared_ptr<zel::platform::PrintQueue> queue) {
    menus_.printer().setPrintQueue(std::move(queue));
}

void frmTerm::setPrinterChooser(zel::printchooser::IPrinterChooser* chooser) {
    menus_.printer().setChooser(chooser);
}

void frmTerm::setProcessStarter(termlaunch::IProcessStarter* starter) {
    menus_.host().setProcessStarter(starter);
}

void frmTerm::setDesktopOpener(zel::IDesktopOpener* opener) {
    menus_.host().setDesktopOpener(opener);
}

frmTerm::~frmTerm() {
    // A chooser set from outside may be gone by now; its dialog, a child of
    // this window, is deleted below all the same.
    menus_.printer().closeOwnChooser();
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        delete dialog;
    }
}

void frmTerm::ReadINIFile() {
    menus_.readSettings();
    zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
}

void frmTerm::closeDialogs() {
    menus_.printer().closeChooser();
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        delete dialog;
    }
}

// ---- the plug-in object's members

void frmTerm::Load() {
    if (Loaded()) {
        return;
    }
    HeadlessTerminalWindow::Load(); // the screen's one-time set-up
    // Loaded again after the user closed it: its lists start anew.
    menus_.host().rebuildKnowledgeBaseMenu();
    menus_.host().rebuildRemoteMenu();
    drawing_.setWindowSize(size());
    redrawAll();
    // The screen starts with the cursor drawn at (0, 0), blinking.
    cursor_.setHeld(false);
    cursor_.on();
    if (cursor_.enabled()) {
        cursor_.timer().start();
    }
}

void frmTerm::Unload() {
    if (!Loaded()) {
        return;
    }
    TurnOnOffCursor(false);
    bell_.stop();
    closeDialogs();
    hide();
    HeadlessTerminalWindow::Unload(); // last: the callback may end the program
}

void frmTerm::DisplayTerminalWindows() {
    zel::resumeAfterError("frmTerm", [this] { ReadINIFile(); });
    HeadlessTerminalWindow::DisplayTerminalWindows();
    show();
    screenChanged(false);
}

// ---- the host menus

void frmTerm::ClearKB() {
    HeadlessTerminalWindow::ClearKB();
    menus_.host().rebuildKnowledgeBaseMenu();
}

void frmTerm::AddKB(const std::string& sURL, const std::string& sDesc) {
    HeadlessTerminalWindow::AddKB(sURL, sDesc);
    menus_.host().rebuildKnowledgeBaseMenu();
}

void frmTerm::ClearRemote() {
    HeadlessTerminalWindow::ClearRemote();
    menus_.host().rebuildRemoteMenu();
}

void frmTerm::AddRemote(const std::string& CommandLine, const std::string& Desc) {
    HeadlessTerminalWindow::AddRemote(CommandLine, Desc);
    menus_.host().rebuildRemoteMenu();
}

void frmTerm::Logon(bool bLogin) {
    HeadlessTerminalWindow::Logon(bLogin);
    menus_.host().rebuildRemoteMenu();
}

// ---- help boxes

void frmTerm::ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width, int16_t Height,
                          const std::string& HelpInfo) {
    HeadlessTerminalWindow::ShowHelpBox(Index, Top, Left, Width, Height, HelpInfo);
    setFocus(Qt::OtherFocusReason);
}

void frmTerm::HideHelpBox(int16_t Index) {
    HeadlessTerminalWindow::HideHelpBox(Index);
    setFocus(Qt::OtherFocusReason);
}

frmHelp* frmTerm::helpBox(int index) const {
    if (index < 0 || index >= term::kHelpBoxes)
        return nullptr;
    return helpBoxes_[static_cast<size_t>(index)].data();
}

void frmTerm::baseHelpBox(frmHelp& box) {
    const FontFit::CellGeometry g = cellGeometry();
    auto to16 = [](int v) {
        return static_cast<int16_t>(
            std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
    };
    box.SetBase(to16(g.xOffset), to16(g.yOffset), g.cellWidth, g.cellHeight);
    box.FontInfo(
        FontFit::face(faceIndex_).fontName,
        static_cast<int16_t>(std::clamp(ScreenFontSize(), 0, static_cast<int>(INT16_MAX))));
}

void frmTerm::helpBoxChanged(int index, bool filled) {
    QPointer<frmHelp>& slot = helpBoxes_.at(static_cast<size_t>(index));
    if (slot) {
        frmHelp* old = slot.data();
        slot.clear();
        old->hide();
        old->deleteLater();
    }
    if (!filled)
        return;
    const auto& info = HelpBox(index);
    if (!info)
        return;
    // Each step of the set-up goes on after a failed one: a box whose text
    // could not be laid out is still placed and can be closed.
    auto* box = new frmHelp(clock_, this);
    slot = box;
    using zel::resumeAfterError;
    resumeAfterError("frmTerm.ShowHelpBox cells",
                     [&] { box->SetBoxCord(info->top, info->left, info->width, info->height); });
    resumeAfterError("frmTerm.ShowHelpBox text", [&] { box->setHelpInfo(info->text); });
    resumeAfterError("frmTerm.ShowHelpBox base", [&] { baseHelpBox(*box); });
    box->setCloseHandler([this, index] { HideHelpBox(static_cast<int16_t>(index)); });
    box->setDroppedHandler(
        [this, index, box] { MoveHelpBox(index, box->BoxTop(), box->BoxLeft()); });
    resumeAfterError("frmTerm.ShowHelpBox show", [&] { box->ShowBox(); });
}

void frmTerm::MakeActive() {
    HeadlessTerminalWindow::MakeActive();
    raise();
    activateWindow();
}

void frmTerm::SetFocus() {
    HeadlessTerminalWindow::SetFocus();
    setFocus(Qt::OtherFocusReason);
}

void frmTerm::SetWindowState(int16_t state) {
    HeadlessTerminalWindow::SetWindowState(state);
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
    const bool first = !screen_->initialised();
    HeadlessTerminalWindow::TerminalOpen();
    if (first) {
        redrawAll();
        cursor_.on();
    }
    TurnOnOffCursor(true);
}

void frmTerm::TerminalClose() {
    TurnOnOffCursor(false);
    HeadlessTerminalWindow::TerminalClose();
}

// The byte lane; WriteText below is its run lane. The two are held equal
// by TermWindowLanes.WriteTextDrawsAsWriteTerm (tests/termwindow_test.cpp).
void frmTerm::WriteTerm(uint8_t Ch) {
    const bool moves = Ch != 8 || model().CursorX() >= 1;
    HeadlessTerminalWindow::WriteTerm(Ch);
    if (!moves) {
        return; // a backspace at column 0 does nothing
    }
    if (Ch != 0 && Ch != 7 && Ch != 17) {
        cursorMovedByText();
    }
}

// Inlined: it runs after every run of text.
[[gnu::always_inline]] inline void frmTerm::cursorMovedByText() {
    // The cursor hides until the next blink; the cells are drawn within the
    // display frame.
    cursor_.textMoved();
    if (!drawPending_) {
        screenChanged(false);
    }
}

// The run lane of WriteTerm above: a change to one is made to the other.
// Held equal by TermWindowLanes.WriteTextDrawsAsWriteTerm.
void frmTerm::WriteText(const uint8_t* bytes, size_t count, size_t& done) {
    // Every byte but NUL, bell, backspace and DC1 ends the same way in
    // WriteTerm, and doing that again for the next byte changes nothing:
    // a run of such bytes goes to the screen in one step and that ending
    // is done once, after it.
    static constexpr auto kOwn = [] {
        std::array<bool, 256> t{};
        t[0] = t[7] = t[8] = t[17] = true;
        return t;
    }();
    auto own = [](uint8_t ch) { return kOwn[ch]; };
    if (done < count && model().WriteShortRun(bytes + done, count - done)) {
        done = count;
        cursorMovedByText();
        return;
    }
    while (done < count) {
        if (own(bytes[done])) {
            WriteTerm(bytes[done]);
            ++done;
            continue;
        }
        size_t end = done + 1;
        while (end < count && !own(bytes[end])) {
            ++end;
        }
        const size_t from = done;
        try {
            model().WriteText(bytes, end, done);
        } catch (...) {
            if (done > from) {
                cursorMovedByText(); // for the bytes written before the error
            }
            throw;
        }
        cursorMovedByText();
    }
}

void frmTerm::ScreenSize(int16_t Width, int16_t Height) {
    HeadlessTerminalWindow::ScreenSize(Width, Height);
    // The surface is cleared, the font fitted to the new size and the whole
    // screen drawn.
    redrawAll();
}

void frmTerm::redrawAll() {
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

bool frmTerm::ansiText() const {
    return CWindowsVersion::usesAnsiText(windowsVersion_);
}

void frmTerm::setScreen(ScreenSource* screen) {
    screen_ = screen ? screen : &modelSource_;
    redrawAll();
}

int frmTerm::screenRows() const {
    return screen_ && screen_->rowCount() != 0 ? screen_->rowCount() : kDefaultRows;
}

int frmTerm::screenColumns() const {
    return screen_ && screen_->columnCount() != 0 ? screen_->columnCount() : kDefaultColumns;
}

void frmTerm::setPaintOn(bool on) {
    paintOn_ = on;
    if (on) {
        screenChanged(false);
    }
}

void frmTerm::Redrawscreen(bool paintOnly) {
    if (clipboard_.selection().shown) {
        clipboard_.hide();
        repaintWhole();
    } else if (paintOnly) {
        repaintWhole();
    }
}

void frmTerm::setAutoSize(bool on) {
    autoSize_ = on;
    term_setfontsize();
    repaintWhole();
}

void frmTerm::setScreenFontSize(int size) {
    if (autoSize_) {
        return;
    }
    font_.setPointSize(std::max(1, size));
    term_setfontsize();
    repaintWhole();
}

void frmTerm::setFontFace(int index) {
    const int size = font_.pointSize();
    faceIndex_ = FontFit::face(index).index;
    font_ = FontFit::faceFont(faceIndex_, size);
    drawing_.setGlyphSet(FontFit::glyphSet(FontFit::face(faceIndex_)));
    ClearSurface();
    term_setfontsize();
    repaintWhole();
}

void frmTerm::term_setfontsize() {
    if (drawing_.windowSize() != size()) {
        // A hidden window is resized without a resize event until shown.
        drawing_.setWindowSize(size());
    }
    const int rows = screenRows();
    const int columns = screenColumns();
    if (autoSize_) {
        font_.setPointSize(FontFit::fitFontToWindow(font_, textAreaSize(), rows, columns,
                                                    drawing_.measureDevice()));
    }
    FontFit::CellGeometry g =
        FontFit::cellGeometry(font_, textAreaSize(), rows, columns, drawing_.measureDevice());
    g.yOffset += menuBarHeight(); // the screen lies below the menu bar
    drawing_.setFont(font_, g);
    fittedRows_ = rows;
    fittedColumns_ = columns;
    update();
    emit cellGeometryChanged();
}

void frmTerm::ClearSurface() {
    drawing_.clearSurface();
    update();
}

void frmTerm::repaintWhole() {
    if (!firstFrameDrawn_) {
        // A new window's first paint goes through the frame pacing like any
        // other change: its set-up steps (load, screen size, face, first
        // resize) draw once between them, and a window closed again within
        // its first frame draws nothing.
        wholeRepaintPending_ = true;
        screenChanged(false);
        return;
    }
    RepaintRegion(false);
}

void frmTerm::RepaintRegion(bool selection, int x1, int y1, int x2, int y2) {
    if (!screen_ || !screen_->initialised()) {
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
    screen_->spaceEmptyCells(y1 - 1, x1 - 1, y2 - 1, x2 - 1);
    screen_->takeChanges();
    drawing_.forgetCells(x1, y1, x2, y2);
    if (!paintOn_) {
        return;
    }
    // Without the selection flag the rectangle is drawn without highlight,
    // whatever the selection; the other cells are left as they are.
    TermSelection shown = clipboard_.selection();
    shown.shown = selection && shown.shown;
    const QRect changed = drawing_.update(*screen_, shown, QRect(QPoint(x1, y1), QPoint(x2, y2)));
    update(changed);
    if (cursor_.drawn()) {
        cursor_.refresh();
    }
}

void frmTerm::setSelection(const TermSelection& selection) {
    clipboard_.setSelection(selection);
    screenChanged(false);
}

QRect frmTerm::cursorRect() const {
    if (!screen_) {
        return QRect();
    }
    const FontFit::CellGeometry& g = drawing_.geometry();
    const int x = static_cast<int>(std::lround(screen_->cursorColumn() * g.cellWidth + g.xOffset));
    const int y = static_cast<int>(std::lround(screen_->cursorRow() * g.cellHeight + g.yOffset));
    return QRect(x, y, static_cast<int>(std::lround(g.cellWidth)),
                 static_cast<int>(std::lround(g.cellHeight)));
}

void frmTerm::TurnOnOffCursor(bool on) {
    HeadlessTerminalWindow::TurnOnOffCursor(on);
    cursor_.turnOnOff(on);
}

void frmTerm::DataReceiveStart() {
    HeadlessTerminalWindow::DataReceiveStart();
    cursor_.setBusy(true);
    cursor_.hold(true);
    // The actions that follow change the screen: they are drawn within a
    // frame even if the hold outlasts the chunk.
    screenChanged(false);
}

void frmTerm::DataReceiveEnd() {
    HeadlessTerminalWindow::DataReceiveEnd();
    cursor_.hold(false);
    cursor_.setBusy(false);
    screenChanged(false);
}

void frmTerm::screenChanged(bool hideCursor) {
    if (hideCursor) {
        cursor_.off();
    }
    if (drawPending_) {
        return;
    }
    drawPending_ = true;
    if (!drawTimer_->isActive()) {
        // The first drawing after a quiet spell comes at once, or when a
        // frame has passed since the last one.
        const double since = (clock_.seconds() - lastDrawAt_) * 1000.0;
        drawTimer_->setInterval(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
        drawTimer_->start();
    }
}

void frmTerm::flushDrawing() {
    drawPending_ = false;
    if (!screen_) {
        return;
    }
    screen_->takeChanges();
    if (!paintOn_) {
        return;
    }
    if (screen_->rowCount() != fittedRows_ || screen_->columnCount() != fittedColumns_) {
        // A new screen size: the font is fitted to it and everything drawn.
        term_setfontsize();
        drawing_.clearSurface();
    }
    if (wholeRepaintPending_ && screen_->initialised()) {
        wholeRepaintPending_ = false;
        screen_->spaceEmptyCells(0, 0, screenRows() - 1, screenColumns() - 1);
        drawing_.forgetAll();
    }
    const QRect changed = drawing_.update(*screen_, clipboard_.selection());
    firstFrameDrawn_ = firstFrameDrawn_ || screen_->initialised();
    lastDrawAt_ = clock_.seconds();
    ++flushes_;
    if (!changed.isEmpty()) {
        update(changed);
    }
    if (cursor_.drawn()) {
        cursor_.refresh();
    }
}

void frmTerm::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    const QImage& image = drawing_.image();
    if (image.isNull()) {
        p.fillRect(area, Qt::black);
        return;
    }
    p.drawImage(area.topLeft(), image, area);
    if (cursor_.drawn() && paintOn_ && screen_) {
        // The cursor block is the cell inverted, drawn over the image so the
        // image never holds it.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(cursorRect(), Qt::white);
    }
}

void frmTerm::fitToWindow() {
    // The window was exposed anew: a shown selection goes.
    clipboard_.hide();
    drawing_.setWindowSize(size());
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

void frmTerm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMenuBar();
    if (isMinimized()) {
        paintOn_ = false;
        return;
    }
    paintOn_ = true;
    zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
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
        paintOn_ = false;
    } else if (!paintOn_) {
        paintOn_ = true;
        zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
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
    if (term::ITerminalCallBack* cb = Callback()) {
        cb->SendTermData(bytes);
    }
}

void frmTerm::keyPressEvent(QKeyEvent* event) {
    using TermKeyboard::KeyAction;
    const TermKeyboard::KeyResult r = TermKeyboard::translateKey(
        event->key(), event->modifiers(), event->text(), crToCrLf_, event->nativeVirtualKey());
    event->accept();
    zel::resumeAfterError("frmTerm", [&] {
        const bool open = IsTerminalOpen();
        switch (r.action) {
        case KeyAction::None:
            break;
        case KeyAction::Send:
            if (open) {
                sendToHost(r.bytes);
            }
            break;
        case KeyAction::FuncKey:
            if (term::ITerminalCallBack* cb = Callback(); cb && open) {
                sendToHost(cb->FuncKey(static_cast<int16_t>(r.funcKey)));
            }
            break;
        case KeyAction::Break:
            if (term::ITerminalCallBack* cb = Callback()) {
                cb->SendBreak();
            }
            break;
        case KeyAction::Copy:
            clipboard_.copyKey(open, r.bytes);
            break;
        case KeyAction::Paste:
            clipboard_.pasteKey(open, r.bytes);
            break;
        }
    });
}

// ---- mouse and selection

QPoint frmTerm::cellAt(QPoint pixel) const {
    const FontFit::CellGeometry& g = drawing_.geometry();
    if (g.cellWidth <= 0 || g.cellHeight <= 0) {
        return QPoint(1, 1);
    }
    const int column = static_cast<int>(std::floor((pixel.x() - g.xOffset) / g.cellWidth)) + 1;
    const int row = static_cast<int>(std::floor((pixel.y() - g.yOffset) / g.cellHeight)) + 1;
    return QPoint(column, row);
}

void frmTerm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    zel::resumeAfterError("frmTerm",
                          [&] { clipboard_.press(cellAt(event->position().toPoint())); });
}

void frmTerm::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) {
        return;
    }
    zel::resumeAfterError("frmTerm", [&] { clipboard_.drag(cellAt(event->position().toPoint())); });
}

void frmTerm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        return;
    }
    menus_.popupRightClick(event->globalPosition().toPoint());
}

// ---- closing

void frmTerm::closeEvent(QCloseEvent* event) {
    // The window is never kept open; it stays, hidden, as the target of
    // the host's bytes until the plug-in object lets it go.
    event->accept();
    zel::resumeAfterError("frmTerm", [this] { Unload(); });
}

// ---- the menu bar

int frmTerm::menuBarHeight() const {
    QMenuBar* bar = menus_.menuBar();
    return menus_.barShown() && bar ? bar->sizeHint().height() : 0;
}

QSize frmTerm::textAreaSize() const {
    return QSize(width(), std::max(0, height() - menuBarHeight()));
}

void frmTerm::placeMenuBar() {
    if (QMenuBar* bar = menus_.menuBar()) {
        bar->setGeometry(0, 0, width(), menuBarHeight());
    }
}

void frmTerm::setMenuBarShown(bool shown) {
    menus_.showBar(shown);
    placeMenuBar();
    zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
}

// ---- members no host command reaches

void frmTerm::ShowTitleBar(bool bState) {
    const QRect kept = geometry();
    const bool visible = isVisible();
    if (!bState) {
        titleTag_ = windowTitle();
        setWindowTitle(QString());
    } else {
        setWindowTitle(titleTag_);
    }
    // A new frame re-creates the native window: it is shown again at the
    // rectangle it had.
    setWindowFlag(Qt::FramelessWindowHint, !bState);
    setGeometry(kept);
    if (visible)
        show();
    zel::resumeAfterError("frmTerm", [this] { term_setfontsize(); });
    update();
}

void frmTerm::ProcessCmd(const std::string& sCmd, bool* bProcessed) {
    using zel::resumeAfterError;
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
        clipboard_.setPasteOk(arg == "1");
    } else if (word == "CUTOK") {
        clipboard_.setCutOk(arg == "1");
    }
}

std::string frmTerm::DisplayPicture(int16_t PicNum, int16_t TopX, int16_t TopY, int16_t BotX,
                                    int16_t BotY, const std::string& PicName) {
    if (PicNum < 0 || PicNum >= kMaxPictures)
        return "Picture number " + std::to_string(PicNum) + " is out of range";
    const zel::HostPathMapper::Result path = zel::HostPathMapper::forUser(IniFile()).map(PicName);
    if (!path.ok)
        return path.error;
    QImageReader reader(QString::fromStdString(path.path));
    reader.setAllocationLimit(kPictureAllocationMb);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return "Unable to load the picture " + Codepages::cp1252ToUtf8(PicName) + ": " +
               reader.errorString().toStdString();
    QPointer<QLabel>& slot = pictures_[PicNum];
    if (!slot) {
        slot = new QLabel(this);
        slot->setScaledContents(true);
        slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    slot->setGeometry(TopX, TopY, std::max(0, BotX - TopX), std::max(0, BotY - TopY));
    slot->setPixmap(QPixmap::fromImage(image));
    slot->show();
    // Above the screen, below the help boxes.
    for (const QPointer<frmHelp>& box : helpBoxes_) {
        if (box)
            box->raise();
    }
    return {};
}

void frmTerm::ClearPicture(int16_t PicNum) {
    const auto found = pictures_.find(PicNum);
    if (found == pictures_.end())
        return;
    delete found->second.data();
    pictures_.erase(found);
}

QLabel* frmTerm::picture(int PicNum) const {
    const auto found = pictures_.find(PicNum);
    return found == pictures_.end() ? nullptr : found->second.data();
}

} // namespace zel::term
