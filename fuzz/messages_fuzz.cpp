// Fuzz target for the messages plug-in: arbitrary host streams through the
// host's receive path and escape matcher into the plug-in (switched on,
// logged in or not as the stream says), its pop-ups made on the offscreen
// platform, with the one-second tick between chunks on a manual clock.
//
// Input layout: byte 0 chooses the chunk length (1 to 64); the rest is the
// host stream, fed in chunks of that length.
//
// Checked: no byte reaches the terminal that the host did not send (the
// terminal gets at most as many bytes as were sent), and the pop-up's rows
// stay within their bound.
#include "host/core/ReceivePath.h"
#include "messages/clsMsg.h"
#include "messages/frmMsg.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/ThroughCore.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

class Screen : public zeltest::QuietPlugin {
public:
    size_t received = 0;
    zel::Status ReceiveData(uint8_t) noexcept override {
        ++received;
        return zel::kOk;
    }
};

using Services = zeltest::ManualReceiveServices;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    zeltest::ManualClock clock;
    zel::msg::MsgServices ms;
    ms.clock = &clock;
    ms.beeper = [](int, int) {};
    ms.workArea = [] { return std::optional<QRect>(QRect(0, 0, 800, 600)); };
    ms.screenSize = [] { return QSize(800, 600); };
    auto parent = zel::makeObject<zeltest::RecordingParent>();
    auto screen = zel::makeObject<Screen>();
    auto messages = zel::makeObject<zel::msg::clsMsg>(ms);
    zel::IClientParent* p = parent.get();
    messages->SetClientParent(&p);
    messages->put_Enabled(zel::kTrue);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        zel::PluginTable table;
        Services services(clock);
        zel::ReceivePath path(table, services);
        for (zel::IClientMain* m : {static_cast<zel::IClientMain*>(screen.get()),
                                    static_cast<zel::IClientMain*>(messages.get())}) {
            const int i = table.add(zel::ZelPtr<zel::IClientMain>(m));
            m->get_ClientReceive(table.at(i).receiver.put());
        }
        path.BuildEscTrees();
        path.ResetEscMatch(true);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            path.receiveChunk(bytes.substr(at, chunk));
            clock.advance(700);
            path.receiveTimerTick();
        }
        for (int i = 0; i < 3; ++i) {
            clock.advance(1000);
            path.receiveTimerTick();
        }
        if (screen->received > bytes.size())
            std::abort();
        if (zel::msg::frmMsg* w = messages->popupIfAny();
            w && w->rowCount() > zel::msg::frmMsg::kMaxRows)
            std::abort();
        path.DestroyEscTrees();
        table.releaseAll();
    }
    messages->DestroyClass();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
