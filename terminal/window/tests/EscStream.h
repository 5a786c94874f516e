// Feeds a byte stream to the terminal plug-in object as the host would,
// for the escape sequences that drawing tests and benchmarks use: CSI
// sequences with up to two numbers ending in m, H, f, K, J, A, B, C or D,
// and the screen-size command. Every other byte goes to ReceiveData.
#pragma once

#include "clsTerminal.h"
#include "zelcltsupt.h"

#include <map>
#include <string>
#include <vector>

class FakeClientParent final : public zel::ZelObject<zel::IClientParent> {
public:
    zel::Status SendString(const std::string&) noexcept override { return zel::kOk; }
    zel::Status SendByte(uint8_t) noexcept override { return zel::kOk; }
    zel::Status CloseConnection() noexcept override { return zel::kOk; }
    zel::Status SendBreak() noexcept override { return zel::kOk; }
    zel::Status WriteLog(const std::string&) noexcept override { return zel::kOk; }
    zel::Status get_ConnectionName(std::string* result) noexcept override {
        *result = "Default";
        return zel::kOk;
    }
    zel::Status get_IniFile(std::string* result) noexcept override {
        *result = "/nonexistent/term.ini";
        return zel::kOk;
    }
    zel::Status SendCommand(const std::string&) noexcept override { return zel::kOk; }
};

class EscStream {
public:
    explicit EscStream(term::clsTerminal& terminal);

    // One received chunk: ReceiveStart, the bytes, ReceiveEnd.
    void feedChunk(const std::string& bytes);
    // The bytes alone, without the chunk brackets.
    void feed(const std::string& bytes);

private:
    size_t sequenceAt(const std::string& bytes, size_t p);
    void process(const std::string& pattern, const std::vector<std::string>& args);

    term::clsTerminal& m_term;
    std::map<std::string, int16_t> m_index;
};

// A stream written readably: "<ESC>" is byte 27 and "<n>" byte n.
std::string streamBytes(const std::string& text);
