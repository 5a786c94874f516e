// The build's plug-in libraries for a session under test: one loader on the
// folder the build put them in, and sessions whose plug-ins it creates. The
// loader keeps the libraries loaded, so it must outlive every session made
// from it (declare it before the session).
#pragma once

#include "host/core/Session.h"
#include "platform/pluginloader/PluginLoader.h"
#include "testsupport/TempFolder.h"

#include <memory>
#include <string>

namespace zeltest {

class BuiltPlugins {
public:
    // A session on `clock` that loads each plug-in named in term.ini from
    // the build's folder (with the loader's reason for one it cannot).
    std::unique_ptr<zel::Session> session(zel::Clock& clock) {
        auto s = std::make_unique<zel::Session>(clock, nullptr);
        s->setPluginFactory([this](const std::string& id, std::string& why) {
            return loader_.createPlugin(id, &why);
        });
        return s;
    }

private:
    zel::PluginLoader loader_{binDir()};
};

} // namespace zeltest
