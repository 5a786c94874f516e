// The terminal window: shows the host's character screen. This class holds
// the drawing side of the window: the fitted font and the character cell,
// the off-screen image the screen is drawn on (drawing what changed at most
// once per received chunk and once per display frame), the blinking cursor
// drawn over the image, the selection shown reversed, and repaints.
//
// It is one of the plug-in's terminal windows: the members the plug-in
// object calls keep the screen model and the window's other state in an
// inner headless window, and the window adds what it shows on top.
#pragma once

#include "platform/printchooser/PrinterChooser.h"
#include "shared/Clock.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/ITerminalWindow.h"
#include "terminal/window/FontFit.h"
#include "terminal/window/ModelScreenSource.h"
#include "terminal/window/ScreenDrawing.h"
#include "terminal/window/ScreenSource.h"
#include "terminal/window/TermLauncher.h"
#include "terminal/window/frmHelp.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;

namespace zel::term {

class frmTerm : public QWidget, public term::ITerminalWindow {
    Q_OBJECT
public:
    // The cursor's blink, the display frame and the beep run on the clock's
    // timers (the plug-in's clock, or a manual one in tests).
    explicit frmTerm(zel::Clock& clock, QWidget* parent = nullptr);
    // Its dialogs are closed first: none outlives the window or answers it.
    ~frmTerm() override;

    // ---- the plug-in object's members (see ITerminalWindow)
    void Load() override;
    void Unload() override;
    bool Loaded() const override { return core_.Loaded(); }
    void SetCallback(term::ITerminalCallBack* oValue) override { core_.SetCallback(oValue); }
    void SetConnectionProfile(const std::string& value) override {
        core_.SetConnectionProfile(value);
    }
    void SetIniFile(const std::string& value) override { core_.SetIniFile(value); }
    void DisplayTerminalWindows() override;
    void MakeActive() override;
    void SetFocus() override;
    int16_t GetWindowState() const override { return core_.GetWindowState(); }
    void SetWindowState(int16_t state) override;
    int16_t PrevWindowState() const override { return core_.PrevWindowState(); }
    void TerminalOpen() override;
    void TerminalClose() override;
    void Logon(bool bLogin) override;
    // The places of the boxes are kept by the inner core; a box widget is
    // shown for each filled place (helpBoxChanged).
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
    void WriteTerm(uint8_t Ch) override;
    void WriteText(const uint8_t* bytes, size_t count, size_t& done) override;
    void ScreenSize(int16_t Width, int16_t Height) override;
    void TurnOnOffCursor(bool OnOff) override;
    term::ScreenModel& Screen() override { return core_.Screen(); }
    // The window's other state (help boxes, menus, open flag) as kept so far.
    const term::HeadlessTerminalWindow& core() const { return core_; }
    // The box shown for a help-box place (0 to 50), or nullptr.
    frmHelp* helpBox(int index) const;

    // ---- members no host command reaches (direct calls only)
    // False hides the title bar (the window becomes frameless, its title
    // kept to give back); True restores both. The window keeps its
    // rectangle and its font is fitted again.
    void ShowTitleBar(bool bState);
    // The moment of the last TerminalClose; the zero date before any.
    std::chrono::system_clock::time_point CloseDate() const { return core_.CloseDate(); }
    void setWallClock(term::HeadlessTerminalWindow::WallClock clock) {
        core_.SetWallClock(std::move(clock));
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

    void setSelection(const TermSelection& selection);
    const TermSelection& selection() const { return selection_; }

    // --- Cursor ---
    void CursorOn();
    void CursorOff();
    void ToggleCursor();
    bool cursorDrawn() const { return cursorDrawn_; }
    // True hides the cursor, remembering whether it was drawn; False draws
    // it again when it was.
    void HoldCursor(bool hold);
    bool busy() const { return busy_; }
    void setBusy(bool busy) { busy_ = busy; }
    bool cursorEnabled() const { return cursorEnabled_; }
    // One tick of the blink timer: toggles the cursor unless busy.
    void blinkTick();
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
    static constexpr int kCursorBlinkMs = 300;

    // --- For the rest of the window and for tests ---
    FontFit::CellGeometry cellGeometry() const { return drawing_.geometry(); }
    QSize cellSize() const { return drawing_.cellSize(); }
    const QImage& surface() const { return drawing_.image(); }
    int windowsVersion() const { return windowsVersion_; }
    bool ansiText() const;
    uint64_t flushCount() const { return flushes_; }
    uint64_t cellsDrawn() const { return drawing_.cellsDrawn(); }
    zel::Timer& cursorTimer() { return *cursorTimer_; }
    zel::Timer& frameTimer() { return *drawTimer_; }

    // --- Input: keys, mouse, clipboard ---
    bool PasteOk() const { return pasteOk_; }
    void setPasteOk(bool on) { pasteOk_ = on; }
    bool CutOk() const { return cutOk_; }
    void setCutOk(bool on) { cutOk_ = on; }
    bool CRtoCRLF() const { return crToCrLf_; }
    void setCRtoCRLF(bool on) { crToCrLf_ = on; }
    bool terminalIsOpen() const { return core_.IsTerminalOpen(); }
    // The text of a rectangle of cells (1-based, either corner first): each
    // row without trailing blanks, rows joined by CR LF. An empty cell
    // becomes a space, also in the buffer.
    std::string GetSelectionText(int x1, int y1, int x2, int y2);
    // The selection is copied to the clipboard (Windows-1252 text) and
    // dropped from the screen.
    void copySelection();
    // The right-click menu's paste: the clipboard text goes to the host
    // whether the terminal is open or not; without text it beeps.
    void pasteFromMenu();
    // The cell (1-based column, row) under a point of the window.
    QPoint cellAt(QPoint pixel) const;

    // --- Beeps ---
    // One beep per burst of bell bytes: the first bell starts a 100 ms
    // timer, which beeps once when it runs out.
    static constexpr int kBeepDelayMs = 100;
    using Beeper = std::function<void(int hz, int ms)>;
    void setBeeper(Beeper beeper) { beeper_ = std::move(beeper); }
    void beepTimerFired();
    zel::Timer& beepTimer() { return *beepTimer_; }

    // --- Menus ---
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* fontMenu() const { return fontMenu_; }
    QMenu* printerMenu() const { return printerMenu_; }
    QMenu* knowledgeBaseMenu() const { return kbMenu_; }
    QMenu* remoteMenu() const { return remoteMenu_; }
    QMenu* rightClickMenu() const { return rightClickMenu_; }
    QAction* screenWidthAction() const { return screenWidthAction_; }
    QAction* copyAction() const { return copyAction_; }
    QAction* pasteAction() const { return pasteAction_; }
    // Font items 1 to 8, printer-type items 0 to 3.
    QAction* fontAction(int index) const;
    QAction* printerTypeAction(int index) const;
    // The screen-width item: 132 or 80 characters per line.
    void toggleScreenWidth();
    // The File menu's Exit: the window closes as when the user closes it.
    void exitWindow();
    // The Font menu's choice: the face is set, written as FontStyle and
    // checked. An index outside 2 to 8 chooses face 1. A FontStyle that
    // cannot be written is told to the user when showWriteError is set (the
    // menu item), and passed over when the settings are read at start.
    void mnuFontStyle_Click(int index, bool showWriteError = false);
    // The Printer menu's printer type: SpoolType is written and the host
    // told with "TERM PRINTER n".
    void mnuPrinterType_Click(int index);
    // Set Default Printer: PrinterName is left empty.
    void mnuPrinterDefault_Click();
    // Set Specific Printer: the printer chosen in the printer dialog is
    // written as PrinterName; a cancelled dialog changes nothing.
    void mnuPrinterSlave_Click();
    // The printer dialog; a chooser set here outlives the window (nullptr:
    // the system's print dialog).
    void setPrinterChooser(zel::printchooser::IPrinterChooser* chooser) {
        printerChooser_ = chooser ? chooser : &qtPrinterChooser_;
    }
    // The print worker the system's print dialog asks for the printers
    // before it opens (by default one of the window's own, through libcups).
    void setPrintQueue(std::shared_ptr<zel::platform::PrintQueue> queue);
    // Closes the window's dialogs (the printer dialog without an answer,
    // message boxes); the window is closing or going.
    void closeDialogs();
    // The settings of the window: FontStyle and SpoolType, then a resize.
    void ReadINIFile();
    // A Knowledge Base or Remote entry clicked.
    void knowledgeBaseClicked(int index);
    void remoteClicked(int index);

    // The window's menus in a menu bar above the screen (the on-screen
    // window of the plug-in shows it); without it they are reached from
    // the right-click menu.
    void setMenuBarShown(bool shown);
    bool menuBarShown() const { return menuBarShown_; }
    QMenuBar* menuBar() const { return menuBar_; }

    // --- Starting programs and messages; tests put doubles here ---
    void setProcessStarter(termlaunch::IProcessStarter* starter) { starter_ = starter; }
    void setDesktopOpener(zel::IDesktopOpener* opener) { opener_ = opener; }
    using MessageShower = std::function<void(const QString& text)>;
    void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }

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
    // What a written byte other than NUL, bell and DC1 does to the cursor.
    void cursorMovedByText();
    void repaintWhole();
    void fitToWindow();
    int screenRows() const;
    int screenColumns() const;
    void updateCursorArea();
    void buildMenus();
    void rebuildKnowledgeBaseMenu();
    void rebuildRemoteMenu();
    void menuClosed();
    void sendToHost(const std::string& bytes);
    void bell();
    void showMessage(const QString& text);
    // How long the print service may take to answer: PrintServerTimeout of
    // section Printer, as slave printing reads it.
    std::chrono::milliseconds printServerBound() const;
    void dropSelection();
    int menuBarHeight() const;
    QSize textAreaSize() const;
    void placeMenuBar();
    // The core filled or emptied a help-box place: the place's box widget
    // is made or goes (deleted later: it may be in its own work).
    void helpBoxChanged(int index, bool filled);
    // A box takes the window's cell, text-area origin and font.
    void baseHelpBox(frmHelp& box);

    term::HeadlessTerminalWindow core_;
    ModelScreenSource modelSource_{core_.Screen()};
    ScreenSource* screen_ = &modelSource_;
    ScreenDrawing drawing_;
    QFont font_;
    int faceIndex_ = 1;
    int windowsVersion_ = 0;
    bool paintOn_ = true;
    bool autoSize_ = true;
    TermSelection selection_;

    bool cursorDrawn_ = false;
    bool cursorHeld_ = false;
    bool busy_ = false;
    bool cursorEnabled_ = true;
    zel::Clock& clock_;
    std::unique_ptr<zel::Timer> cursorTimer_;
    QRect cursorShownAt_;

    std::unique_ptr<zel::Timer> drawTimer_; // the frame timer, running while frames are due
    bool drawPending_ = false;              // something changed since the last drawing
    double lastDrawAt_ = 0;                 // the clock's seconds at the last drawing
    uint64_t flushes_ = 0;
    int fittedRows_ = -1;
    int fittedColumns_ = -1;
    // Until the window's first frame, whole repaints wait for that frame.
    bool firstFrameDrawn_ = false;
    bool wholeRepaintPending_ = false;

    bool pasteOk_ = true;
    bool cutOk_ = true;
    bool crToCrLf_ = false;
    std::unique_ptr<zel::Timer> beepTimer_;
    Beeper beeper_;

    QMenu* fileMenu_ = nullptr;
    QMenu* fontMenu_ = nullptr;
    QMenu* printerMenu_ = nullptr;
    QMenu* kbMenu_ = nullptr;
    QMenu* remoteMenu_ = nullptr;
    QMenu* rightClickMenu_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    bool menuBarShown_ = false;
    QList<QAction*> rightClickExtras_;
    QAction* screenWidthAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QActionGroup* fontGroup_ = nullptr;
    QActionGroup* printerGroup_ = nullptr;
    termlaunch::QtProcessStarter qtStarter_;
    termlaunch::IProcessStarter* starter_ = &qtStarter_;
    // Follows the desktop's opener on documents and addresses; what it
    // reports later goes to this window's message boxes, and goes away
    // with the window.
    zel::ProcessOpener processOpener_;
    zel::IDesktopOpener* opener_ = &processOpener_;
    zel::printchooser::QtPrinterChooser qtPrinterChooser_;
    zel::printchooser::IPrinterChooser* printerChooser_ = &qtPrinterChooser_;
    MessageShower showMessage_;
    std::array<QPointer<frmHelp>, term::kHelpBoxes> helpBoxes_;
    std::map<int, QPointer<QLabel>> pictures_;
    QString titleTag_; // the title kept while the title bar is hidden
};

} // namespace zel::term

namespace term = zel::term;
