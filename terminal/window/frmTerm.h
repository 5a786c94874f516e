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
    bool Loaded() const override { return m_core.Loaded(); }
    void SetCallback(term::ITerminalCallBack* oValue) override { m_core.SetCallback(oValue); }
    void SetConnectionProfile(const std::string& value) override {
        m_core.SetConnectionProfile(value);
    }
    void SetIniFile(const std::string& value) override { m_core.SetIniFile(value); }
    void DisplayTerminalWindows() override;
    void MakeActive() override;
    void SetFocus() override;
    int16_t GetWindowState() const override { return m_core.GetWindowState(); }
    void SetWindowState(int16_t state) override;
    int16_t PrevWindowState() const override { return m_core.PrevWindowState(); }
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
    void ScreenSize(int16_t Width, int16_t Height) override;
    void TurnOnOffCursor(bool OnOff) override;
    term::ScreenModel& Screen() override { return m_core.Screen(); }
    // The window's other state (help boxes, menus, open flag) as kept so far.
    const term::HeadlessTerminalWindow& core() const { return m_core; }
    // The box shown for a help-box place (0 to 50), or nullptr.
    frmHelp* helpBox(int index) const;

    // ---- members no host command reaches (direct calls only)
    // False hides the title bar (the window becomes frameless, its title
    // kept to give back); True restores both. The window keeps its
    // rectangle and its font is fitted again.
    void ShowTitleBar(bool bState);
    // The moment of the last TerminalClose; the zero date before any.
    std::chrono::system_clock::time_point CloseDate() const { return m_core.CloseDate(); }
    void setWallClock(term::HeadlessTerminalWindow::WallClock clock) {
        m_core.SetWallClock(std::move(clock));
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
    const ScreenSource* screen() const { return m_screen; }

    // --- Drawing members ---
    // While off, nothing is drawn (the screen is still kept up to date).
    bool PaintOn() const { return m_paintOn; }
    void setPaintOn(bool on);
    // Drops a shown selection and repaints everything; otherwise repaints
    // everything only when paintOnly is set.
    void Redrawscreen(bool paintOnly = false);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    // The font size in whole points; set only while AutoSize is off.
    int ScreenFontSize() const { return m_font.pointSize(); }
    void setScreenFontSize(int size);
    // Fits the font to the window and the screen size and measures the cell.
    void term_setfontsize();
    // The face of a FontStyle number (1 to 8); the surface is cleared, the
    // font fitted and the screen repainted.
    void setFontFace(int index);
    int fontFace() const { return m_faceIndex; }
    const QFont& screenFont() const { return m_font; }

    // Clears the whole window surface to black.
    void ClearSurface();
    // Repaints a rectangle of cells now (1-based columns x, rows y; a bound
    // below 1 means the screen's edge, so no rectangle means everything).
    // With selection set, the cells of a shown selection are drawn reversed.
    void RepaintRegion(bool selection, int x1 = 0, int y1 = 0, int x2 = 0, int y2 = 0);

    void setSelection(const TermSelection& selection);
    const TermSelection& selection() const { return m_selection; }

    // --- Cursor ---
    void CursorOn();
    void CursorOff();
    void ToggleCursor();
    bool cursorDrawn() const { return m_cursorDrawn; }
    // True hides the cursor, remembering whether it was drawn; False draws
    // it again when it was.
    void HoldCursor(bool hold);
    bool busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    bool cursorEnabled() const { return m_cursorEnabled; }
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
    FontFit::CellGeometry cellGeometry() const { return m_drawing.geometry(); }
    QSize cellSize() const { return m_drawing.cellSize(); }
    const QImage& surface() const { return m_drawing.image(); }
    int windowsVersion() const { return m_windowsVersion; }
    bool ansiText() const;
    uint64_t flushCount() const { return m_flushes; }
    uint64_t cellsDrawn() const { return m_drawing.cellsDrawn(); }
    zel::Timer& cursorTimer() { return *m_cursorTimer; }
    zel::Timer& frameTimer() { return *m_drawTimer; }

    // --- Input: keys, mouse, clipboard ---
    bool PasteOk() const { return m_pasteOk; }
    void setPasteOk(bool on) { m_pasteOk = on; }
    bool CutOk() const { return m_cutOk; }
    void setCutOk(bool on) { m_cutOk = on; }
    bool CRtoCRLF() const { return m_crToCrLf; }
    void setCRtoCRLF(bool on) { m_crToCrLf = on; }
    bool terminalIsOpen() const { return m_core.IsTerminalOpen(); }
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
    void setBeeper(Beeper beeper) { m_beeper = std::move(beeper); }
    void beepTimerFired();
    zel::Timer& beepTimer() { return *m_beepTimer; }

    // --- Menus ---
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* fontMenu() const { return m_fontMenu; }
    QMenu* printerMenu() const { return m_printerMenu; }
    QMenu* knowledgeBaseMenu() const { return m_kbMenu; }
    QMenu* remoteMenu() const { return m_remoteMenu; }
    QMenu* rightClickMenu() const { return m_rightClickMenu; }
    QAction* screenWidthAction() const { return m_screenWidthAction; }
    QAction* copyAction() const { return m_copyAction; }
    QAction* pasteAction() const { return m_pasteAction; }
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
        m_printerChooser = chooser ? chooser : &m_qtPrinterChooser;
    }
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
    bool menuBarShown() const { return m_menuBarShown; }
    QMenuBar* menuBar() const { return m_menuBar; }

    // --- Starting programs and messages; tests put doubles here ---
    void setProcessStarter(termlaunch::IProcessStarter* starter) { m_starter = starter; }
    using MessageShower = std::function<void(const QString& text)>;
    void setMessageShower(MessageShower shower) { m_showMessage = std::move(shower); }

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
    void dropSelection();
    int menuBarHeight() const;
    QSize textAreaSize() const;
    void placeMenuBar();
    // The core filled or emptied a help-box place: the place's box widget
    // is made or goes (deleted later: it may be in its own work).
    void helpBoxChanged(int index, bool filled);
    // A box takes the window's cell, text-area origin and font.
    void baseHelpBox(frmHelp& box);

    term::HeadlessTerminalWindow m_core;
    ModelScreenSource m_modelSource{m_core.Screen()};
    ScreenSource* m_screen = &m_modelSource;
    ScreenDrawing m_drawing;
    QFont m_font;
    int m_faceIndex = 1;
    int m_windowsVersion = 0;
    bool m_paintOn = true;
    bool m_autoSize = true;
    TermSelection m_selection;

    bool m_cursorDrawn = false;
    bool m_cursorHeld = false;
    bool m_busy = false;
    bool m_cursorEnabled = true;
    zel::Clock& m_clock;
    std::unique_ptr<zel::Timer> m_cursorTimer;
    QRect m_cursorShownAt;

    std::unique_ptr<zel::Timer> m_drawTimer; // the frame timer, running while frames are due
    bool m_drawPending = false;              // something changed since the last drawing
    double m_lastDrawAt = 0;                 // the clock's seconds at the last drawing
    uint64_t m_flushes = 0;
    int m_fittedRows = -1;
    int m_fittedColumns = -1;
    // Until the window's first frame, whole repaints wait for that frame.
    bool m_firstFrameDrawn = false;
    bool m_wholeRepaintPending = false;

    bool m_pasteOk = true;
    bool m_cutOk = true;
    bool m_crToCrLf = false;
    std::unique_ptr<zel::Timer> m_beepTimer;
    Beeper m_beeper;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_fontMenu = nullptr;
    QMenu* m_printerMenu = nullptr;
    QMenu* m_kbMenu = nullptr;
    QMenu* m_remoteMenu = nullptr;
    QMenu* m_rightClickMenu = nullptr;
    QMenuBar* m_menuBar = nullptr;
    bool m_menuBarShown = false;
    QList<QAction*> m_rightClickExtras;
    QAction* m_screenWidthAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_pasteAction = nullptr;
    QActionGroup* m_fontGroup = nullptr;
    QActionGroup* m_printerGroup = nullptr;
    termlaunch::QtProcessStarter m_qtStarter;
    termlaunch::IProcessStarter* m_starter = &m_qtStarter;
    zel::printchooser::QtPrinterChooser m_qtPrinterChooser;
    zel::printchooser::IPrinterChooser* m_printerChooser = &m_qtPrinterChooser;
    MessageShower m_showMessage;
    std::array<QPointer<frmHelp>, term::kHelpBoxes> m_helpBoxes;
    std::map<int, QPointer<QLabel>> m_pictures;
    QString m_titleTag; // the title kept while the title bar is hidden
};
