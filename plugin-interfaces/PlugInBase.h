// The members of the plug-in contract that most plug-ins answer the same
// way, written once.
//
// A plug-in object implements IClientMain, IClientReceive and
// IClientEscTree (and any further interfaces named in Extra). PlugInBase
// answers for it where the plug-in has nothing of its own to do: the
// enabled flag (kept for the host, switchable), the notifications it does
// not act on, the timer tick and the start and end of a chunk. A plug-in
// overrides only the members that do something; the interfaces, their
// member order and the library's ABI are those of zelcltsupt.h unchanged.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"

namespace zel {

template <class... Extra>
class PlugInBase : public ZelObject<IClientMain, IClientReceive, IClientEscTree, Extra...> {
public:
    // IClientMain: the flag is the host's to set and read; the plug-in may
    // be switched.
    Status get_Enabled(VBool* result) noexcept override {
        return answer(result, toVBool(enabled_));
    }
    Status put_Enabled(VBool RHS) noexcept override {
        enabled_ = fromVBool(RHS);
        return kOk;
    }
    Status CanEnableDisable(VBool* result) noexcept override { return answer(result, kTrue); }
    Status CheckTimer() noexcept override { return kOk; }
    Status OnLogin() noexcept override { return kOk; }
    Status OnCommandAccepted() noexcept override { return kOk; }
    Status OnCommandHold() noexcept override { return kOk; }

    // IClientReceive: a chunk's start and end need nothing; pending window
    // events run when the host returns to its event loop.
    Status ReceiveStart() noexcept override { return kOk; }
    Status ReceiveEnd() noexcept override { return kOk; }

protected:
    PlugInBase() = default;

private:
    bool enabled_ = true;
};

} // namespace zel
