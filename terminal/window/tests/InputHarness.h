// A connected terminal plug-in whose windows are real terminal windows,
// with a host double that records what the terminal sends.
#pragma once

#include "shared/PostToEventLoop.h"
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

using zel::term::frmTerm;

using zeltest::RecordingParent;

class InputHarness {
public:
    // The windows' timers run on a manual clock unless the real one is asked for.
    explicit InputHarness(const std::string& iniFile = "/nonexistent/term.ini",
                          zeltest::TestClock::Kind clock = zeltest::TestClock::kManual)
        : clock_(clock) {
        parent_ = zel::makeObject<RecordingParent>();
        parent_->iniFile = iniFile;
        term_ = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory([this] {
            auto w = std::make_unique<frmTerm>(clock_.clock());
            w->setBeeper([this](int hz, int ms) { beeps.push_back({hz, ms}); });
            w->setPrintQueue(printQueue_);
            return w;
        }));
        term_->SetDeferral(zel::postToEventLoop);
        zel::IClientParent* p = parent_.get();
        term_->SetClientParent(&p);
        term_->InitializeClass();
        term_->OnConnection();
        stream_ = std::make_unique<EscStream>(*term_.get());
        window().setWindowState(Qt::WindowNoState);
        window().resize(800, 600);
        window().flushDrawing();
    }
    ~InputHarness() {
        stream_.reset();
        term_->DestroyClass();
    }

    frmTerm& window() { return *static_cast<frmTerm*>(term_->CurrentWindow()); }
    zel::term::clsTerminal& terminal() { return *term_.get(); }
    RecordingParent& host() { return *parent_.get(); }
    zeltest::TestClock& clock() { return clock_; }
    void feed(const std::string& readable) { stream_->feedChunk(streamBytes(readable)); }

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
    std::string takeSent() { return parent_->takeSent(); }

    std::vector<std::pair<int, int>> beeps;

private:
    zeltest::TestClock clock_; // first: the windows' timers live on it
    // The print service the windows' printer dialogs ask first: two
    // printers, answered at once.
    std::shared_ptr<zel::platform::PrintQueue> printQueue_ =
        zel::platform::PrintQueue::immediate(std::make_shared<zel::platform::FilePrintSpooler>(
            "/nonexistent", std::vector<std::string>{"Office", "Laser"}, "Office"));
    zel::ZelPtr<RecordingParent> parent_;
    zel::ZelPtr<zel::term::clsTerminal> term_;
    std::unique_ptr<EscStream> stream_;
};
