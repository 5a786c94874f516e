// The program's one index of term.ini, handed to every plug-in library: the
// one symbol the program exports (see zelclient.dynlist).
#include "plugin-interfaces/zelcltsupt.h"
#include "shared/IniFile.h"
#include "shared/IniIndexTable.h"

extern "C" ZEL_EXPORT const zel::IniFile::IndexTable* zelSharedIniIndex() {
    return &zel::IniFile::OwnIndexTable();
}
