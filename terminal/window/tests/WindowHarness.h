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

using zel::term::frmTerm;

class WindowHarness {
public:
    // Connected, with the window shown in the given size; its timers run on
    // a manual clock unless the real one is asked for.
    explicit WindowHarness(QSize size = QSize(800, 600), int face = 1,
                           zeltest::TestClock::Kind clock = zeltest::TestClock::kManual)
        : clock_(clock) {
        parent_ = zel::makeObject<FakeClientParent>();
        term_ = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory([this] {
            auto w = std::make_unique<frmTerm>(clock_.clock());
            windows_.push_back(w.get());
            return w;
        }));
        zel::IClientParent* p = parent_.get();
        term_->SetClientParent(&p);
        term_->InitializeClass();
        term_->OnConnection();
        stream_ = std::make_unique<EscStream>(*term_.get());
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
        stream_.reset();
        term_->DestroyClass();
    }

    frmTerm& window() { return *static_cast<frmTerm*>(term_->CurrentWindow()); }
    zel::term::ScreenModel& screen() { return window().Screen(); }
    zel::term::clsTerminal& terminal() { return *term_.get(); }
    zeltest::TestClock& clock() { return clock_; }

    // One chunk, then what changed drawn as the frame timer would.
    void feed(const std::string& readable) {
        stream_->feedChunk(streamBytes(readable));
        window().flushDrawing();
    }
    // Raw bytes as one chunk, not drawn yet.
    void feedRaw(const std::string& bytes) { stream_->feedChunk(bytes); }

    QImage grab() { return window().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage surface() { return window().surface().copy(QRect(QPoint(0, 0), window().size())); }
    // The pixels of a cell (row, column from 0) in an image of the window.
    QRect cell(int row, int column) {
        const zel::FontFit::CellGeometry g = window().cellGeometry();
        const QSize s = window().cellSize();
        return QRect(g.xOffset + column * s.width(), g.yOffset + row * s.height(), s.width(),
                     s.height());
    }

private:
    zeltest::TestClock clock_; // first: the windows' timers live on it
    zel::ZelPtr<FakeClientParent> parent_;
    zel::ZelPtr<zel::term::clsTerminal> term_;
    std::vector<frmTerm*> windows_;
    std::unique_ptr<EscStream> stream_;
};
