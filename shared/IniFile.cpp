#include "IniFile.h"

#include "ZelError.h"

namespace IniFile {

void ReadIni(const std::string&, const std::string&, const std::string&, std::string& sValue,
             const std::string& sDefault) {
    sValue = sDefault;
}
void WriteIni(const std::string&, const std::string&, const std::string&, const std::string&) {}
void DeleteIni(const std::string&, const std::string&, const std::string&) {}
void DeleteIniAll(const std::string&, const std::string&) {}

} // namespace IniFile
