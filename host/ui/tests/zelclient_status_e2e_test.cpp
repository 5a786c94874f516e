// What the real zelclient tells the user in its own windows, read off the
// status line and the Disconnected dialog by a plug-in that looks at them
// (tests/look): where it is connected, what is wrong with the profile it
// used, and which listed plug-in it could not load.
#include "connections/tests/LoopbackPeer.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using zel::simhost::SimHostProcess;

namespace {

using zeltest::contains;

class ClientWindows : public zeltest::ClientProcess {
protected:
    // The last text the look plug-in saw for `what` ("status", "dialog",
    // "window"), once it begins with `prefix`.
    bool waitForLook(const std::string& what, const std::string& prefix) {
        return waitFor([&] { return look(what).rfind(prefix, 0) == 0; });
    }
    std::string look(const std::string& what) const {
        const std::string head = "look " + what + " ";
        std::string last;
        for (const std::string& l : rec.lines())
            if (l.rfind(head, 0) == 0)
                last = l.substr(head.size());
        return last;
    }
    void endCleanly() {
        ASSERT_TRUE(waitUntilHandling(SIGTERM)) << standardError();
        signal(SIGTERM);
        expectCleanExit();
    }
};

// A profile term.ini does not hold, and a number key that is not a number,
// are named in the Disconnected dialog under the connection's error, and on
// the status line, which repeats the dialog; what came from the file or the
// command line shows no control character. The defaults of an unknown
// profile reach port 23 of this machine, which may have a Telnet server:
// then the status line of the connection names the profile.
TEST_F(ClientWindows, TheDialogNamesWhatIsWrongWithTheProfile) {
    const int telnet = loopback::connectTo(23);
    const bool port23Listens = telnet >= 0;
    loopback::closeFd(telnet);
    const std::string refused = "10061 - Connection refused (127.0.0.1:";
    struct Row {
        std::string profile; // the argument
        std::string keys;    // of [Demo]
        std::string shown;   // in the dialog, or on the status line once connected
    };
    const Row rows[] = {
        {"Sa\x1bles", "",
         (port23Listens ? "Connected to 127.0.0.1:23" : refused + "23)") +
             "|profile \"Sa<27>les\" is not in " + rec.iniFile() +
             "; using the defaults (127.0.0.1:23)"},
        {"Demo", "Port=23x\n",
         refused + "0)|term.ini [Demo] Port: \"23x\" is not a number; using 0"},
        {"Demo", "Port=33639 ; my host\n",
         refused + "0)|term.ini [Demo] Port: \"33639 ; my host\" is not a number; using 0"},
        {"Demo", "Port=2\a3\nPicLanPort=\x7f\n",
         refused + "0)|term.ini [Demo] Port: \"2<7>3\" is not a number; using 0|term.ini "
                   "[Demo] PicLanPort: \"<127>\" is not a number; using 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        rec.clearJournal();
        rec.writeIni("[AddIn]\n1=zeltestlook.clsWindowLook\n[Demo]\nIP=127.0.0.1\n" + r.keys);
        launch({QString::fromLatin1(r.profile.c_str())});
        if (r.shown.rfind("Connected", 0) == 0) {
            ASSERT_TRUE(waitForLook("status", "Connected")) << look("status");
            EXPECT_EQ(look("status"), r.shown);
        } else {
            // The dialog first, then the status line it set.
            ASSERT_TRUE(waitForLook("dialog", refused)) << look("dialog");
            ASSERT_TRUE(waitForLook("status", refused)) << look("status");
            EXPECT_EQ(look("dialog"), r.shown);
            EXPECT_EQ(look("status"), r.shown);
        }
        endCleanly();
    }
}

// Once connected the status line says where to: a user who brings the
// status window back sees it. A listed plug-in that cannot be loaded is
// named there, and the status window stays up, since the screen may be
// missing.
TEST_F(ClientWindows, ConnectedTheStatusLineSaysWhereToAndWhatIsMissing) {
    struct Row {
        std::string addIn;
        std::string notLoaded; // after the place on the status line
        std::string window;
    };
    const Row rows[] = {
        {"1=zeltestrec.clsRecorder\n2=zeltestlook.clsWindowLook\n", "", "hidden"},
        {"1=zelclterm.clsTerminal\n2=zeltestlook.clsWindowLook\n3=zeltestrec.clsRecorder\n",
         "|plug-in zelclterm.clsTerminal not loaded: " + zeltest::binDir() +
             "/zelclterm.so: no such library",
         "shown"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.addIn);
        SimHostProcess host("send hello\n", 1);
        ASSERT_TRUE(host.started());
        rec.clearJournal();
        rec.writeIni("[AddIn]\n" + r.addIn +
                     "[Demo]\nIP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
        launch({"Demo"});
        const std::string place = "Connected to 127.0.0.1:" + std::to_string(host.port());
        ASSERT_TRUE(waitForLook("status", place)) << look("status");
        EXPECT_EQ(look("status"), place + r.notLoaded);
        EXPECT_EQ(look("window"), r.window);
        endCleanly();
    }
}

} // namespace
