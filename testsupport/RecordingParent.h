// The host's services as a recorder, for plug-in tests: what a plug-in
// sends, the commands, breaks, close requests and log texts it gives the
// host, and the configuration path and profile name it is told.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"

#include <string>
#include <utility>
#include <vector>

namespace zeltest {

class RecordingParent final : public zel::ZelObject<zel::IClientParent> {
public:
    explicit RecordingParent(std::string ini = "/nonexistent/term.ini") : iniFile(std::move(ini)) {}

    zel::Status SendString(const std::string& text) noexcept override {
        sent.push_back(text);
        return zel::kOk;
    }
    zel::Status SendByte(uint8_t value) noexcept override {
        sent.push_back(std::string(1, static_cast<char>(value)));
        return zel::kOk;
    }
    zel::Status CloseConnection() noexcept override {
        ++closeConnections;
        return zel::kOk;
    }
    zel::Status SendBreak() noexcept override {
        ++breaks;
        return zel::kOk;
    }
    zel::Status WriteLog(const std::string& text) noexcept override {
        log += text;
        return zel::kOk;
    }
    zel::Status get_ConnectionName(std::string* result) noexcept override {
        *result = connectionName;
        return zel::kOk;
    }
    zel::Status get_IniFile(std::string* result) noexcept override {
        *result = iniFile;
        return zel::kOk;
    }
    zel::Status SendCommand(const std::string& sCmd) noexcept override {
        commands.push_back(sCmd);
        return zel::kOk;
    }

    // Everything sent so far as one text, emptied.
    std::string takeSent() {
        std::string all;
        for (const std::string& s : sent)
            all += s;
        sent.clear();
        return all;
    }

    std::vector<std::string> sent;
    std::vector<std::string> commands;
    std::string log;
    int closeConnections = 0;
    int breaks = 0;
    std::string iniFile;
    std::string connectionName = "Default";
};

} // namespace zeltest
