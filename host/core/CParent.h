// The host's services as the plug-ins see them: the one IClientParent
// object, handed to every plug-in at start-up. It has no state of its own
// and forwards each member to the session.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"

namespace zel {

class Session;

class CParent : public ZelObject<IClientParent> {
public:
    explicit CParent(Session& session) : session_(&session) {}

    // Called by the session when it is unloaded: a plug-in that still holds
    // this object reaches nothing any more.
    void detach() { session_ = nullptr; }

    Status SendString(const std::string& text) noexcept override;
    Status SendByte(uint8_t value) noexcept override;
    Status CloseConnection() noexcept override;
    Status SendBreak() noexcept override;
    Status WriteLog(const std::string& text) noexcept override;
    Status get_ConnectionName(std::string* result) noexcept override;
    Status get_IniFile(std::string* result) noexcept override;
    Status SendCommand(const std::string& sCmd) noexcept override;

private:
    Session* session_;
};

} // namespace zel
