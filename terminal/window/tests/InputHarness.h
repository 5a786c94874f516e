// A connected terminal plug-in whose windows are real terminal windows,
// with a host double that records what the terminal sends.
#pragma once

#include "terminal/clsTerminal.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/EscStream.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/TestClock.h"

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <string>
#include <vector>

using zeltest::RecordingParent;

class InputHarness {
public:
    // The windows' timers run on a manual clock unless the real one is asked for.
    explicit InputHarness(const std::string& iniFile = "/nonexistent/term.ini",
                          zeltest::TestClock::Kind clock = zeltest::TestClock::kManual)
        : m_clock(clock) {
        m_parent = zel::makeObject<RecordingParent>();
        m_parent->iniFile = iniFile;
        m_term = zel::makeObject<term::clsTerminal>(term::TerminalWindowFactory([this] {
            auto w = std::make_unique<frmTerm>(m_clock.clock());
            w->setBeeper([this](int hz, int ms) { beeps.push_back({hz, ms}); });
            return w;
        }));
        m_term->SetDeferral([](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        });
        zel::IClientParent* p = m_parent.get();
        m_term->SetClientParent(&p);
        m_term->InitializeClass();
        m_term->OnConnection();
        m_stream = std::make_unique<EscStream>(*m_term.get());
        window().setWindowState(Qt::WindowNoState);
        window().resize(800, 600);
        window().flushDrawing();
    }
    ~InputHarness() {
        m_stream.reset();
        m_term->DestroyClass();
    }

    frmTerm& window() { return *static_cast<frmTerm*>(m_term->CurrentWindow()); }
    term::clsTerminal& terminal() { return *m_term.get(); }
    RecordingParent& host() { return *m_parent.get(); }
    zeltest::TestClock& clock() { return m_clock; }
    void feed(const std::string& readable) { m_stream->feedChunk(streamBytes(readable)); }

    // A key press as a desktop sends it, with its text.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        press(window(), key, mods, text);
    }
    static void press(QWidget& w, int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(&w, &up);
    }
    std::string takeSent() { return m_parent->takeSent(); }

    std::vector<std::pair<int, int>> beeps;

private:
    zeltest::TestClock m_clock; // first: the windows' timers live on it
    zel::ZelPtr<RecordingParent> m_parent;
    zel::ZelPtr<term::clsTerminal> m_term;
    std::unique_ptr<EscStream> m_stream;
};
