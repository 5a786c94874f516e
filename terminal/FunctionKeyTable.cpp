#include "terminal/FunctionKeyTable.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/HostNumber.h"

namespace zel::term {

namespace {

constexpr char kCR = '\r';

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The key number a host key name gives; raises for a bad number part.
int KeyNumber(const std::string& keyName) {
    if (keyName.find("AS") != std::string::npos || keyName.find("SA") != std::string::npos)
        return ToInt16(keyName.size() > 2 ? keyName.substr(2) : std::string()) + 36;
    if (keyName.find('S') != std::string::npos)
        return ToInt16(keyName.substr(1)) + 24;
    if (keyName.find('A') != std::string::npos)
        return ToInt16(keyName.substr(1)) + 12;
    return ToInt16(keyName);
}

} // namespace

void FunctionKeyTable::LoadFunctionKeys(const std::string& iniFile) {
    static const char* const kBuiltIn[] = {"*", "?", "/MSG1", "/MR", "/", "/CAL"};
    for (int k = 1; k <= 6; ++k)
        keys_[static_cast<size_t>(k)] = std::string(kBuiltIn[k - 1]) + kCR;
    // F1 and F2 come only from the built-in strings or from the host.
    for (int n = 3; n <= kKeys; ++n) {
        const std::string value =
            IniFile::ReadIniOr(iniFile, "Misc", "FuncKey" + std::to_string(n), "",
                               zel::recordOnceAs("FunctionKeyTable.LoadFunctionKeys"));
        if (!value.empty())
            keys_[static_cast<size_t>(n)] = DecodeKeyString(value);
    }
}

void FunctionKeyTable::SetFuncKey(const std::string& keyName, const std::string& value, bool save,
                                  const std::string& iniFile) {
    const int key = KeyNumber(keyName);
    if (key < 1 || key > kKeys)
        return;
    keys_[static_cast<size_t>(key)] = value;
    if (save)
        IniFile::WriteIni(iniFile, "Misc", "FuncKey" + std::to_string(key), value);
}

std::string FunctionKeyTable::FuncKey(int KeyNo) const {
    if (KeyNo < 0 || KeyNo > kKeys)
        zel::raiseSubscript("clsTerminal.FuncKey");
    return DecodeKeyString(keys_[static_cast<size_t>(KeyNo)]);
}

std::string FunctionKeyTable::DecodeKeyString(const std::string& text) {
    std::string in = text;
    ReplaceAll(in, "<cr>", std::string(1, kCR));
    ReplaceAll(in, "<CR>", std::string(1, kCR));
    std::string out;
    out.reserve(in.size());
    const size_t len = in.size();
    for (size_t i = 0; i < len; ++i) {
        if (in[i] != '^') {
            out += in[i];
            continue;
        }
        // "^" and the next two characters (fewer at the end) as a decimal
        // code; a code that is not 0 to 255 gives nothing.
        const std::string code = in.substr(i + 1, 2);
        i += 2;
        try {
            const int n = ToInt16(code);
            if (n >= 0 && n <= 255)
                out += static_cast<char>(n);
        } catch (const zel::ZelError&) {
            // Not a number: the code gives nothing, as one out of range does.
            zel::reportCurrentErrorOnce("FunctionKeyTable.DecodeKeyString");
        }
    }
    return out;
}

} // namespace zel::term
