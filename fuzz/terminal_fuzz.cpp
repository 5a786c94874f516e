// Fuzz target for the terminal: arbitrary host streams through the host's
// receive path and escape matcher into the terminal plug-in (with headless
// windows), and the current screen drawn after every chunk as a terminal
// window draws it.
//
// Input layout: byte 0 chooses the face (1 to 8) and so the character set
// the screen is drawn in, byte 1 the chunk length (1 to 64); the rest is the
// host stream, fed in chunks of that length.
//
// Checked after every chunk: the cursor of the current screen stays inside
// the screen buffer.
#include "host/core/ReceivePath.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/clsTerminal.h"
#include "terminal/window/FontFit.h"
#include "terminal/window/ModelScreenSource.h"
#include "terminal/window/ScreenDrawing.h"
#include "testsupport/RecordingParent.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

using zel::term::kMaxScreenColumns;
using zel::term::kMaxScreenRows;
using zel::term::ModelScreenSource;
using zel::term::ScreenDrawing;
using zel::term::TermSelection;
namespace {

class Stream : private zel::ReceiveServices {
public:
    explicit Stream(zel::term::clsTerminal& terminal) : path_(plugins_, *this) {
        const int i = plugins_.add(zel::ZelPtr<zel::IClientMain>(&terminal));
        terminal.get_ClientReceive(plugins_.at(i).receiver.put());
        path_.BuildEscTrees();
        path_.ResetEscMatch(true);
    }
    ~Stream() override {
        path_.DestroyEscTrees();
        plugins_.releaseAll();
    }
    void feed(std::string_view bytes) { path_.receiveChunk(bytes); }

private:
    void sendTermData(std::string&) override {}
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return 1000; }

    zel::PluginTable plugins_;
    zel::ReceivePath path_;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One drawing per face, kept from input to input so that its glyphs are
// rendered once (everything is drawn anew for each chunk).
ScreenDrawing& drawingFor(int face) {
    static std::unique_ptr<ScreenDrawing> drawings[9];
    std::unique_ptr<ScreenDrawing>& d = drawings[face];
    if (!d) {
        d = std::make_unique<ScreenDrawing>();
        d->setWindowSize(QSize(160, 120));
        const QFont font = zel::FontFit::faceFont(face, 4);
        d->setFont(font,
                   zel::FontFit::cellGeometry(font, d->windowSize(), 25, 80, d->measureDevice()));
        d->setGlyphSet(zel::FontFit::glyphSet(zel::FontFit::face(face)));
    }
    return *d;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int face = 1 + data[0] % 8;
    const size_t chunk = 1 + data[1] % 64;
    auto parent = zel::makeObject<zeltest::RecordingParent>();
    auto terminal = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory(
        [] { return std::make_unique<zel::term::HeadlessTerminalWindow>(); }));
    zel::IClientParent* p = parent.get();
    terminal->SetClientParent(&p);
    terminal->InitializeClass();
    terminal->OnConnection();
    ScreenDrawing& drawing = drawingFor(face);
    {
        Stream stream(*terminal.get());
        const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            stream.feed(bytes.substr(at, chunk));
            zel::term::ITerminalWindow* window = terminal->CurrentWindow();
            if (!window)
                continue;
            zel::term::ScreenModel& screen = window->Screen();
            if (screen.CursorX() < 0 || screen.CursorX() > kMaxScreenColumns ||
                screen.CursorY() < -1 || screen.CursorY() >= kMaxScreenRows)
                std::abort();
            ModelScreenSource source(screen);
            source.takeChanges();
            drawing.forgetAll();
            drawing.update(source, TermSelection{});
        }
    }
    terminal->DestroyClass();
    return 0;
}
