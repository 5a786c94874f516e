// zelclient: starts the status window with the profile named on the command
// line and runs until the one shutdown has unloaded the session.
#include "host/core/CommandLine.h"
#include "host/core/Session.h"
#include "host/core/ShutdownSignals.h"
#include "host/ui/frmMain.h"
#include "platform/pluginloader/PluginLoader.h"
#include "shared/Clock.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Windows that place themselves (the message pop-ups at the corner of
    // the work area, kept on top) need X11: on a Wayland desktop the
    // program goes through XWayland, and falls back to Wayland where that
    // is missing. A platform the user chose is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    QApplication app(argc, argv);
    // The status window hides once connected: closing windows ends nothing,
    // only the session's shutdown does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The toolkit has taken its own options out of argv; the rest is ours,
    // as bytes.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const zel::CommandLine cl = zel::parseCommandLine(args);
    const std::string profile = zel::profileFromArguments(cl.profileArgs);
    const std::string exeFolder = QCoreApplication::applicationDirPath().toStdString();
    const zel::BaseFolder base = zel::resolveBaseFolder(cl.home, exeFolder);
    const std::string iniFile = base.folder + "/term.ini";

    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    zel::PluginLoader loader(zel::PluginLoader::defaultFolder());
    // An entry that cannot be created is skipped without a message to the
    // user; why is written to standard error for whoever looks after the
    // installation.
    zel::Session session(*clock, [&loader](const std::string& progId) {
        std::string why;
        zel::ZelPtr<zel::IClientMain> plugin = loader.createPlugin(progId, &why);
        if (!plugin)
            std::fprintf(stderr, "zelclient: plug-in %s not loaded: %s\n", progId.c_str(),
                         why.c_str());
        return plugin;
    });
    session.setTermIniSearched(base.searched);
    zel::frmMain window(session);

    zel::ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &zel::ShutdownSignals::received,
                     [&session] { session.shutdown(); });
    // The end of the desktop session: the session manager's "die" message
    // makes the toolkit quit, and logind's SIGTERM reaches the handler above.
    // commitDataRequest is not used: a session manager also sends it for a
    // mere checkpoint (saving the session), which must not end the program.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&session] { session.shutdown(); });

    window.load(profile, iniFile);
    return QApplication::exec();
}
