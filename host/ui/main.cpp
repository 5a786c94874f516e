// zelclient: starts the status window with the profile named on the command
// line and runs until the one shutdown has unloaded the session.
#include "host/core/CommandLine.h"
#include "host/core/Session.h"
#include "host/core/ShutdownSignals.h"
#include "host/core/Version.h"
#include "host/ui/frmMain.h"
#include "platform/descriptors/Descriptors.h"
#include "platform/pluginloader/PluginLoader.h"
#include "shared/Clock.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The folder of the running program, as the kernel names it.
std::string programFolder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = std::filesystem::absolute(argv0, ec);
    return exe.parent_path().string();
}

// --help and --version end the program here; an unknown option or --home
// without a folder ends it with status 2. Nothing else is decided yet.
std::optional<int> endsAtOnce(const zel::CommandLine& cl, const std::string& exeFolder) {
    using Action = zel::CommandLine::Action;
    switch (cl.action) {
    case Action::Help:
        std::fputs(zel::usageText(exeFolder).c_str(), stdout);
        return 0;
    case Action::Version:
        std::printf("zelclient %s\n", zel::versionLabel().c_str());
        return 0;
    case Action::Error:
        std::fprintf(stderr, "%s\n%s", cl.error.c_str(), zel::usageText(exeFolder).c_str());
        return 2;
    case Action::Run:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    zel::descriptors::raiseSoftLimit();
    const std::string exeFolder = programFolder(argv[0]);
    // The command line is decided before the toolkit starts, the toolkit's
    // own options left to it: help, the version and a wrong option need no
    // display, and no window or connection follows a command line that is
    // not right.
    const zel::CommandLine cl =
        zel::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (std::optional<int> status = endsAtOnce(cl, exeFolder))
        return *status;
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

    const std::string profile = zel::profileFromArguments(cl.profileArgs);
    const zel::BaseFolder base = zel::resolveBaseFolder(cl.home, exeFolder);
    const std::string iniFile = base.folder + "/term.ini";

    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    zel::PluginLoader loader(zel::PluginLoader::defaultFolder());
    // An entry that cannot be created is named with the loader's reason on
    // the status line and standard error.
    zel::Session session(*clock, nullptr);
    session.setPluginFactory([&loader](const std::string& progId, std::string& why) {
        return loader.createPlugin(progId, &why);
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
