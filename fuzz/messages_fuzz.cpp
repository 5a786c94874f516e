// Fuzz target for the messages plug-in: arbitrary host streams through the
// program's session (receive path, escape matcher, built-in commands) into
// the plug-in (switched on, logged in or not as the stream says), its
// pop-ups made on the offscreen platform, with the session's receive timer
// ticking between chunks on a manual clock. The session's term.ini is in a
// private folder of this run under $TMPDIR, which goes however the run
// ends.
//
// Input layout: byte 0 chooses the chunk length (1 to 64); the rest is the
// host stream, fed in chunks of that length.
//
// Checked: no byte reaches the terminal that the host did not send (the
// terminal gets at most as many bytes as were sent), and the pop-up's rows
// stay within their bound.
#include "fuzz/RunFolder.h"
#include "messages/clsMsg.h"
#include "messages/frmMsg.h"
#include "testsupport/CoreSession.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingParent.h"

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

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The run's folder, made once before the first input: the session's term.ini.
const char* gFolder = "";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gFolder = zelfuzz::makeRunFolder("messages-fuzz"); // before any thread starts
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
        zeltest::CoreSession core(
            clock, {zeltest::adopted(screen.get()), zeltest::adopted(messages.get())}, gFolder);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            core.chunk(bytes.substr(at, chunk));
            clock.advance(700);
        }
        clock.advance(3000);
        if (screen->received > bytes.size())
            std::abort();
        if (zel::msg::frmMsg* w = messages->popupIfAny();
            w && w->rowCount() > zel::msg::frmMsg::kMaxRows)
            std::abort();
    }
    messages->DestroyClass();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
