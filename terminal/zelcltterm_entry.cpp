// The library's entry points: the factory for "clsTerminal" and the ABI tag.
#include "plugin-interfaces/ErrorBoundary.h"
#include "plugin-interfaces/plugin_entry.h"
#include "terminal/TerminalWindowFactory.h"
#include "terminal/clsTerminal.h"

#include <QCoreApplication>
#include <QMetaObject>

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (!className || !iid || !out)
        return zel::kPointer;
    *out = nullptr;
    if (!zel::isClassName(className, "clsTerminal"))
        return zel::kNoInterface;
    return zel::guarded([&] {
        // The windows' timers run on the library's one real clock.
        auto obj = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory(
            [] { return zel::term::MakeDefaultTerminalWindow(zel::qtClock()); }));
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Work that must wait for the current event to be handled runs
            // from the event loop.
            obj->SetDeferral([app](std::function<void()> work) {
                QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
            });
        }
        return obj->queryInterface(*iid, out);
    });
}

ZEL_DEFINE_ABI_TAG()
