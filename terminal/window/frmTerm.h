// The terminal window: shows the host's character screen. This class holds
// the drawing side of the window: the fitted font and the character cell,
// the off-screen image the screen is drawn on (drawing what changed at most
// once per received chunk and once per display frame), repaints, the help
// boxes and pictures placed over the screen, and the keys and mouse.
//
// Its parts have objects of their own: the cursor's blink (CursorBlink),
// the bell (TermBell), the selection and clipboard (TermClipboard) and the
// menus (TermMenus, with TermPrinterMenu and TermHostMenus). The members the
// plug-in object calls are the headless window's (the screen model and the
// window's other state); this window adds what it shows on top.
#pragma once

#include "platform/printchooser/PrinterChooser.h"
#include "shared/Clock.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/ITerminalWindow.h"
#include "terminal/window/CursorBlink.h"
#include "terminal/window/FontFit.h"
#include "terminal/window/ModelScreenSource.h"
#include "terminal/window/ScreenDrawing.h"
#include "terminal/window/ScreenSource.h"
#include "terminal/window/TermBell.h"
#include "terminal/window/TermClipboard.h"
#include "terminal/window/TermLauncher.h"
#include "terminal/window/TermMenus.h"
#include "terminal/window/frmHelp.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;

namespace zel::term {

class frmTerm : public QWidget, public term::HeadlessTerminalWindow {
    Q_OBJECT
public:
    // The cursor's blink, the display frame and the beep run on the clock's
    // timers (the plug-in's clock, or a manual one in tests).
    explicit frmTerm(zel::Clock& clock, QWidget* parent = nullptr);
    // Its dialogs are closed first: none outlives the window or answers it.
    ~frmTerm() override;

    // ---- the plug-in object's members that the window adds to (see
    // ITerminalWindow); the others are the headless window's own.
    void Load() override;
    void Unload() override;
    void DisplayTerminalWindows() override;
    void MakeActive() override;
    void SetFocus() override;
    void SetWindowState(int16_t state) override;
    void TerminalOpen() override;
    void TerminalClose() override;
    void Logon(bool bLogin) override;
    // The places of the boxes are kept by the headless window; a box widget
    // is shown for each filled place (helpBoxChanged).
    void ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width, int16_t Height,
                     const std::string& HelpInfo) override;
    void HideHelpBox(int16_t Index) override;
    void ClearKB() override;
    void AddKB(const std::string& sURL, const std::string& sDesc) override;
    void ClearRemote() override;
    void AddRemote(const std::string& CommandLine, const std::string& Desc) override;
    // Around an action on the screen: busy, with the cursor held.
    void DataReceiveStart() override;
    void DataReceiveEnd() override;
    // The end of a received chunk: what changed is drawn within a frame.
    void ChunkEnd() override { screenChanged(false); }
    // The window's two write lanes: WriteText is WriteTerm for a run of
    // bytes. They are held equal by TermWindowLanes.WriteTextDrawsAsWriteTerm
    // (tests/termwindow_test.cpp).
    void WriteTerm(uint8_t Ch) override;
    void WriteText(const uint8_t* bytes, size_t count, size_t& done) override;
    void ScreenSize(int16_t Width, int16_t Height) override;
    void TurnOnOffCursor(bool OnOff) override;
    // The window's state as the headless window keeps it.
    const term::HeadlessTerminalWindow& core() const { return *this; }
    // The box shown for a help-box place (0 to 50), or nullptr.
    frmHelp* helpBox(int index) const;

    // ---- members no host command reaches (direct calls only)
    // False hides the title bar (the window becomes frameless, its title
    // kept to give back); True restores both. The window keeps its
    // rectangle and its font is fitted again.
    void ShowTitleBar(bool bState);
    void setWallClock(term::HeadlessTerminalWindow::WallClock clock) {
        SetWallClock(std::move(clock));
    }
    // A picture or clipboard command: "IMAGE x1;y1;x2;y2;n;name",
    // "IMAGECLEAR n", "PASTEOK t", "CUTOK t" (the word in any case). Each
    // step goes on after a failed one; bProcessed is set for the two
    // picture commands.
    void ProcessCmd(const std::string& sCmd, bool* bProcessed = nullptr);
    // Picture PicNum (0 to kMaxPictures - 1), stretched over the window
    // pixels from (TopX, TopY) to (BotX, BotY), above the screen and below
    // the help boxes. PicName is a host path, mapped into the drive
    // folders. Returns why the picture could not be loaded ("" when shown).
    static constexpr int kMaxPictures = 1024;
    static constexpr int kPictureAllocationMb = 128; // the largest decoded picture
    std::string DisplayPicture(int16_t PicNum, int16_t TopX, int16_t TopY, int16_t BotX,
                               int16_t BotY, const std::string& PicName);
    void ClearPicture(int16_t PicNum);
    // The picture shown as PicNum, or nullptr.
    QLabel* picture(int PicNum) const;

    // The screen shown; by default the window's own screen model. Tests
    // show a screen of their own (not owned). Fits the font and draws it.
    void setScreen(ScreenSource* screen);
    const ScreenSource* screen() const { return screen_; }

    // --- Drawing members ---
    // While off, nothing is drawn (the screen is still kept up to date).
    bool PaintOn() const { return paintOn_; }
    void setPaintOn(bool on);
    // Drops a shown selection and repaints everything; otherwise repaints
    // everything only when paintOnly is set.
    void Redrawscreen(bool paintOnly = false);
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    // The font size in whole points; set only while AutoSize is off.
    int ScreenFontSize() const { return font_.pointSize(); }
    void setScreenFontSize(int size);
    // Fits the font to the window and the screen size and measures the cell.
    void term_setfontsize();
    // The face of a FontStyle number (1 to 8); the surface is cleared, the
    // font fitted and the screen repainted.
    void setFontFace(int index);
    int fontFace() const { return faceIndex_; }
    const QFont& screenFont() const { return font_; }

    // Clears the whole window surface to black.
    void ClearSurface();
    // Repaints a rectangle of cells now (1-based columns x, rows y; a bound
    // below 1 means the screen's edge, so no rectangle means everything).
    // With selection set, the cells of a shown selection are drawn reversed.
    void RepaintRegion(bool selection, int x1 = 0, int y1 = 0, int x2 = 0, int y2 = 0);
    // The font fitted anew, the surface cleared and everything drawn (a new
    // screen size or screen).
    void redrawAll();
    // Everything drawn again (at the window's first frame, until it has
    // been drawn once).
    void repaintWhole();
    // Fits the window's drawing to its size anew; a shown selection goes.
    void fitToWindow();

    void setSelection(const TermSelection& selection);
    const TermSelection& selection() const { return clipboard_.selection(); }

    // --- Cursor ---
    void CursorOn() { cursor_.on(); }
    void CursorOff() { cursor_.off(); }
    bool cursorDrawn() const { return cursor_.drawn(); }
    bool busy() const { return cursor_.busy(); }
    // One tick of the blink timer: toggles the cursor unless busy.
    void blinkTick() { cursor_.blinkTick(); }
    // The pixels of the cursor block.
    QRect cursorRect() const;

    // --- Changes to the screen ---
    // The screen changed: its cells are drawn within a display frame (never
    // while a chunk is being received: the event loop runs between chunks).
    // hideCursor hides the cursor, as a written byte does, until the next blink.
    void screenChanged(bool hideCursor = true);
    // Draws what changed now.
    void flushDrawing();
    // How long the drawing waits after the last drawing, in milliseconds.
    static constexpr int kFrameMs = 16;
    static constexpr int kCursorBlinkMs = CursorBlink::kBlinkMs;

    // --- For the rest of the window and for tests ---
    FontFit::CellGeometry cellGeometry() const { return drawing_.geometry(); }
    QSize cellSize() const { return drawing_.cellSize(); }
    const QImage& surface() const { return drawing_.image(); }
    int windowsVersion() const { return windowsVersion_; }
    bool ansiText() const;
    uint64_t flushCount() const { return flushes_; }
    uint64_t cellsDrawn() const { return drawing_.cellsDrawn(); }
    zel::Timer& cursorTimer() { return cursor_.timer(); }
    zel::Timer& frameTimer() { return *drawTimer_; }
    // The screen shown and its size (the default size before it has one).
    ScreenSource& shownScreen() { return *screen_; }
    int screenRows() const;
    int screenColumns() const;

    // --- Input: keys, mouse, clipboard ---
    TermClipboard& clipboard() { return clipboard_; }
    const TermClipboard& clipboard() const { return clipboard_; }
    bool PasteOk() const { return clipboard_.pasteOk(); }
    bool CutOk() const { return clipboard_.cutOk(); }
    bool CRtoCRLF() const { return crToCrLf_; }
    void setCRtoCRLF(bool on) { crToCrLf_ = on; }
    // The text of a rectangle of cells (see TermClipboard::text).
    std::string GetSelectionText(int x1, int y1, int x2, int y2) {
        return clipboard_.text(x1, y1, x2, y2);
    }
    // The cell (1-based column, row) under a point of the window.
    QPoint cellAt(QPoint pixel) const;
    // Bytes typed or pasted go to the host through the callback.
    void sendToHost(const std::string& bytes);

    // --- Beeps ---
    static constexpr int kBeepDelayMs = TermBell::kBeepDelayMs;
    using Beeper = TermBell::Beeper;
    void setBeeper(Beeper beeper) { bell_.setBeeper(std::move(beeper)); }
    TermBell& bell() { return bell_; }

    // --- Menus ---
    TermMenus& menus() { return menus_; }
    QMenu* fileMenu() const { return menus_.fileMenu(); }
    QMenu* fontMenu() const { return menus_.fontMenu(); }
    QMenu* printerMenu() const { return menus_.printer().menu(); }
    QMenu* knowledgeBaseMenu() const { return menus_.host().knowledgeBaseMenu(); }
    QMenu* remoteMenu() const { return menus_.host().remoteMenu(); }
    QMenu* rightClickMenu() const { return menus_.rightClickMenu(); }
    QAction* screenWidthAction() const { return menus_.screenWidthAction(); }
    QAction* copyAction() const { return menus_.copyAction(); }
    QAction* pasteAction() const { return menus_.pasteAction(); }
    // Font items 1 to 8, printer-type items 0 to 3.
    QAction* fontAction(int index) const { return menus_.fontAction(index); }
    QAction* printerTypeAction(int index) const { return menus_.printer().typeAction(index); }
    // The printer dialog; a chooser set here outlives the window (nullptr:
    // the system's print dialog).
    void setPrinterChooser(zel::printchooser::IPrinterChooser* chooser);
    // The print worker the system's print dialog asks for the printers
    // before it opens (by default one of the window's own, through libcups).
    void setPrintQueue(std::shared_ptr<zel::platform::PrintQueue> queue);
    // Closes the window's dialogs (the printer dialog without an answer,
    // message boxes); the window is closing or going.
    void closeDialogs();
    // The settings of the window: FontStyle and SpoolType, then a resize.
    void ReadINIFile();

    // The window's menus in a menu bar above the screen (the on-screen
    // window of the plug-in shows it); without it they are reached from
    // the right-click menu.
    void setMenuBarShown(bool shown);
    QMenuBar* menuBar() const { return menus_.menuBar(); }

    // --- Starting programs and messages; tests put doubles here ---
    void setProcessStarter(termlaunch::IProcessStarter* starter);
    void setDesktopOpener(zel::IDesktopOpener* opener);
    using MessageShower = TermMenus::MessageShower;
    void setMessageShower(MessageShower shower) { menus_.setMessageShower(std::move(shower)); }

signals:
    // The cell or the text-area offsets changed (help boxes re-place on it).
    void cellGeometryChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The screen model, without a virtual call (the write lanes run per byte).
    term::ScreenModel& model() { return HeadlessTerminalWindow::Screen(); }
    std::unique_ptr<zel::Timer> makeFrameTimer();
    // What a written byte other than NUL, bell and DC1 does to the cursor.
    void cursorMovedByText();
    int menuBarHeight() const;
    QSize textAreaSize() const;
    void placeMenuBar();
    // The core filled or emptied a help-box place: the place's box widget
    // is made or goes (deleted later: it may be in its own work).
    void helpBoxChanged(int index, bool filled);
    // A box takes the window's cell, text-area origin and font.
    void baseHelpBox(frmHelp& box);

    zel::Clock& clock_;
    ModelScreenSource modelSource_{model()};
    ScreenSource* screen_ = &modelSource_;
    ScreenDrawing drawing_;
    QFont font_;
    int faceIndex_ = 1;
    int windowsVersion_ = 0;
    bool paintOn_ = true;
    bool autoSize_ = true;

    std::unique_ptr<zel::Timer> drawTimer_; // the frame timer, running while frames are due
    bool drawPending_ = false;              // something changed since the last drawing
    double lastDrawAt_ = 0;                 // the clock's seconds at the last drawing
    uint64_t flushes_ = 0;
    int fittedRows_ = -1;
    int fittedColumns_ = -1;
    // Until the window's first frame, whole repaints wait for that frame.
    bool firstFrameDrawn_ = false;
    bool wholeRepaintPending_ = false;

    CursorBlink cursor_;
    TermBell bell_;
    TermClipboard clipboard_{*this};
    bool crToCrLf_ = false;

    TermMenus menus_;
    std::array<QPointer<frmHelp>, term::kHelpBoxes> helpBoxes_;
    std::map<int, QPointer<QLabel>> pictures_;
    QString titleTag_; // the title kept while the title bar is hidden
};

} // namespace zel::term
