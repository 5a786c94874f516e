// A terminal plug-in object whose windows are real terminal windows, fed
// byte streams as received chunks, for tests that grab what is drawn.
#pragma once

#include "terminal/clsTerminal.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/EscStream.h"
#include "testsupport/TestClock.h"

#include <QImage>
#include <memory>
#include <vector>

class WindowHarness {
public:
    // Connected, with the window shown in the given size; its timers run on
    // a manual clock unless the real one is asked for.
    explicit WindowHarness(QSize size = QSize(800, 600), int face = 1,
                           zeltest::TestClock::Kind clock = zeltest::TestClock::kManual)
        : m_clock(clock) {
        m_parent = zel::makeObject<FakeClientParent>();
        m_term = zel::makeObject<term::clsTerminal>(term::TerminalWindowFactory([this] {
            auto w = std::make_unique<frmTerm>(m_clock.clock());
            m_windows.push_back(w.get());
            return w;
        }));
        zel::IClientParent* p = m_parent.get();
        m_term->SetClientParent(&p);
        m_term->InitializeClass();
        m_term->OnConnection();
        m_stream = std::make_unique<EscStream>(*m_term.get());
        window().setWindowState(Qt::WindowNoState);
        window().resize(size);
        if (face != 1) {
            window().setFontFace(face);
        }
        // The cursor blinks on its own timer; tests draw it themselves.
        window().TurnOnOffCursor(false);
        window().CursorOff();
        window().flushDrawing();
    }
    ~WindowHarness() {
        m_stream.reset();
        m_term->DestroyClass();
    }

    frmTerm& window() { return *static_cast<frmTerm*>(m_term->CurrentWindow()); }
    term::ScreenModel& screen() { return window().Screen(); }
    term::clsTerminal& terminal() { return *m_term.get(); }
    zeltest::TestClock& clock() { return m_clock; }

    // One chunk, then what changed drawn as the frame timer would.
    void feed(const std::string& readable) {
        m_stream->feedChunk(streamBytes(readable));
        window().flushDrawing();
    }
    // Raw bytes as one chunk, not drawn yet.
    void feedRaw(const std::string& bytes) { m_stream->feedChunk(bytes); }

    QImage grab() { return window().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage surface() { return window().surface().copy(QRect(QPoint(0, 0), window().size())); }
    // The pixels of a cell (row, column from 0) in an image of the window.
    QRect cell(int row, int column) {
        const FontFit::CellGeometry g = window().cellGeometry();
        const QSize s = window().cellSize();
        return QRect(g.xOffset + column * s.width(), g.yOffset + row * s.height(), s.width(),
                     s.height());
    }

private:
    zeltest::TestClock m_clock; // first: the windows' timers live on it
    zel::ZelPtr<FakeClientParent> m_parent;
    zel::ZelPtr<term::clsTerminal> m_term;
    std::vector<frmTerm*> m_windows;
    std::unique_ptr<EscStream> m_stream;
};
