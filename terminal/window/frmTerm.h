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

#include "FontFit.h"
#include "HeadlessTerminalWindow.h"
#include "ITerminalWindow.h"
#include "ModelScreenSource.h"
#include "ScreenDrawing.h"
#include "ScreenSource.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class frmTerm : public QWidget, public term::ITerminalWindow {
    Q_OBJECT
public:
    explicit frmTerm(QWidget* parent = nullptr);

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
    void Logon(bool bLogin) override { m_core.Logon(bLogin); }
    void ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width, int16_t Height,
                     const std::string& HelpInfo) override {
        m_core.ShowHelpBox(Index, Top, Left, Width, Height, HelpInfo);
    }
    void HideHelpBox(int16_t Index) override { m_core.HideHelpBox(Index); }
    void ClearKB() override { m_core.ClearKB(); }
    void AddKB(const std::string& sURL, const std::string& sDesc) override {
        m_core.AddKB(sURL, sDesc);
    }
    void ClearRemote() override { m_core.ClearRemote(); }
    void AddRemote(const std::string& CommandLine, const std::string& Desc) override {
        m_core.AddRemote(CommandLine, Desc);
    }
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
    QTimer& cursorTimer() { return m_cursorTimer; }

signals:
    // The cell or the text-area offsets changed (help boxes re-place on it).
    void cellGeometryChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void repaintWhole();
    void fitToWindow();
    int screenRows() const;
    int screenColumns() const;
    void updateCursorArea();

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
    QTimer m_cursorTimer;
    QRect m_cursorShownAt;

    QTimer m_drawTimer;
    bool m_drawPending = false; // the draw timer runs
    QElapsedTimer m_sinceDraw;
    uint64_t m_flushes = 0;
    int m_fittedRows = -1;
    int m_fittedColumns = -1;
};
