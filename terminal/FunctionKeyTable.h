// The 48 programmable strings of the keys F1 to F12, alone or with Alt,
// Shift or both: key number = F-key number + 12 x group (none 0, Alt 1,
// Shift 2, Alt and Shift 3). Place 0 is never defined.
//
// Strings are kept encoded: "<cr>" or "<CR>" is CR, "^" and two characters
// is the byte of that decimal number. Strings from term.ini are decoded when
// loaded and again when used; built-in and host strings only when used.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zel::term {

class FunctionKeyTable {
public:
    static constexpr int kKeys = 48;

    // Keys 1 to 6 take their built-in strings; then every key 3 to 48 that
    // section Misc of the configuration file defines ("FuncKey" and the
    // number) takes its decoded value. Errors are skipped step by step.
    void LoadFunctionKeys(const std::string& iniFile);

    // The host's definition: the key name says which key ("AS", "SA",
    // "S" or "A" and a number, or a number alone), the string is stored as
    // received. Key numbers outside 1 to 48 are ignored; a number part that
    // is not a 16-bit number raises an error. With save, the string is also
    // written to the configuration file.
    void SetFuncKey(const std::string& keyName, const std::string& value, bool save,
                    const std::string& iniFile);

    // The decoded string of key KeyNo (0 to 48); other numbers raise an error.
    std::string FuncKey(int KeyNo) const;

    // The stored (encoded) string of a key.
    const std::string& Stored(int KeyNo) const { return keys_.at(static_cast<size_t>(KeyNo)); }

    static std::string DecodeKeyString(const std::string& text);

private:
    std::array<std::string, kKeys + 1> keys_;
};

} // namespace zel::term
