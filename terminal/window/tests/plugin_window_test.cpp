// The built library as the program loads it: with a user interface, its
// screens are on-screen windows, shown when the connection opens and drawn
// from the host's bytes.
#include "plugin-interfaces/zelcltsupt.h"
#include "testsupport/RecordingParent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

// The window's class lives inside the loaded library, so it is matched by its class name, and only
// among visible top-level widgets.
QWidget* ShownTerminalWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && std::string(w->metaObject()->className()) == "zel::term::frmTerm")
            return w;
    return nullptr;
}

TEST(TerminalLibraryWindow, ConnectionShowsTheScreenInAWindow) {
    // The test needs ZEL_BIN_DIR to name the folder holding the built library.
    const char* dir = std::getenv("ZEL_BIN_DIR");
    ASSERT_NE(dir, nullptr);
    // RTLD_NOW resolves every symbol when the library loads, so a missing symbol fails here rather
    // than at a later call.
    void* lib = dlopen((std::string(dir) + "/zelcltterm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<zel::CreateObjectFn>(dlsym(lib, zel::kCreateObjectSymbol));
    ASSERT_NE(create, nullptr);
    {
        void* out = nullptr;
        // The object is created by class name and interface id through the library's single
        // exported factory.
        ASSERT_EQ(create("clsTerminal", &zel::IClientMain::iid, &out), zel::kOk);
        auto main = zel::ZelPtr<zel::IClientMain>::attach(static_cast<zel::IClientMain*>(out));
        auto recv = main.query<zel::IClientReceive>();
        auto parent = zel::makeObject<zeltest::RecordingParent>();
        zel::IClientParent* p = parent.get();
        // The calls follow the order the program uses: set the parent, initialise the class, then
        // report the connection.
        ASSERT_EQ(main->SetClientParent(&p), zel::kOk);
        ASSERT_EQ(main->InitializeClass(), zel::kOk);
        EXPECT_EQ(ShownTerminalWindow(), nullptr) << "no window before the connection";
        ASSERT_EQ(main->OnConnection(), zel::kOk);
        QWidget* w = ShownTerminalWindow();
        ASSERT_NE(w, nullptr);

        // A full row of block characters leaves ink the window shows.
        recv->ReceiveStart();
        // Forty full-block bytes paint a row of solid ink at the top of the screen.
        for (int i = 0; i < 40; ++i)
            recv->ReceiveData(0xDB);
        recv->ReceiveEnd();
        QApplication::processEvents();
        // The extra turns of the event loop let queued repaints run before the window is grabbed.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        QImage shot = w->grab().toImage();
        int lit = 0;
        // Counts light pixels in the top quarter of the grab, where the block row is drawn.
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height() / 4; ++y)
                lit += qGray(shot.pixel(x, y)) > 128;
        EXPECT_GT(lit, 100);

        main->OnClose();
        main->DestroyClass();
    }
    // Runs one more turn of the event loop after the objects inside the block above have gone out
    // of scope.
    QApplication::processEvents();
}

} // namespace
