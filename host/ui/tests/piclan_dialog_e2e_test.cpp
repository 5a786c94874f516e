// A PicLan profile whose connection cannot be made, in the real session and
// status window: the Disconnected dialog carries the connection error's
// text, for a server the driver does not know and for a driver library
// that is not there. The driver double's library is bound by name from the
// test's folder.
#include "connections/tests/LoopbackPeer.h"
#include "connections/tests/PlanDriverDouble.h"
#include "host/core/Session.h"
#include "host/ui/frmDisconnect.h"
#include "host/ui/frmMain.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace {

using loopback::waitUntil;
using zeltest::binDir;

class PicLanDialog : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZEL_PLUGIN_DIR", binDir().c_str(), 1);
        ::unsetenv("ZEL_PICLAN_DRIVER");
        ::unsetenv("PLANDOUBLE_SERVERS");
        ::unsetenv("PLANDOUBLE_PEER_PORT");
    }
    void open(const std::string& driver, const std::string& host = "NOSUCHHOST") {
        rec.writeIni("[Misc]\nPicLanDriver=" + driver +
                     "\n[Demo]\nConnectType=2\nPicLanHost=" + host + "\nPicLanPort=12\n");
        clock = zel::makeQtClock();
        session = plugins.session(*clock);
        window = std::make_unique<zel::frmMain>(*session, [] { return true; });
        window->setProgramEndedHandler([] {});
        window->load("Demo", rec.iniFile());
    }
    void TearDown() override {
        window.reset();
        session.reset();
    }
    // The double in the library the session binds (the same file, loaded
    // once per process).
    static zeltest::PlanDriverDouble* loadedDouble() {
        void* lib = ::dlopen((binDir() + "/libplandouble.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        auto instance =
            reinterpret_cast<zeltest::PlanDriverDouble* (*)()>(::dlsym(lib, "plandouble_instance"));
        return instance ? instance() : nullptr;
    }
    std::string dialogText() const {
        zel::frmDisconnect* d = window->disconnectDialog();
        return d && d->isVisible() ? d->lblStatus->text().toStdString() : std::string();
    }

    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    std::unique_ptr<zel::Clock> clock;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<zel::frmMain> window;
};

TEST_F(PicLanDialog, AServerTheDriverDoesNotKnowNamesTheErrorTheServerAndThePort) {
    open("libplandouble.so");
    ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }, 8000));
    EXPECT_EQ(dialogText(), "Connection Error (ConnOpen): \r\n[PLAN KX] Server not found.\r\n"
                            "Host: NOSUCHHOST (12)");
    // The driver was the one named in term.ini, from the program's folder.
    void* lib = ::dlopen((binDir() + "/libplandouble.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto instance =
        reinterpret_cast<zeltest::PlanDriverDouble* (*)()>(::dlsym(lib, "plandouble_instance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_GT(instance()->callCount("plan_find_servers"), 0);
    ::dlclose(lib);
}

TEST_F(PicLanDialog, NoDriverLibraryGivesTheConnectionErrorWithTheBindingsText) {
    open("libnosuchplan.so");
    ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }, 8000));
    EXPECT_EQ(dialogText(),
              "Connection Error (AllocHandle): PicLan driver library not found: libnosuchplan.so");
}

} // namespace
