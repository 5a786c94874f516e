// Reading and writing term.ini with the semantics of the Windows
// private-profile functions: section and key names compared without case,
// a value's leading blanks removed and trailing blanks kept, one pair of
// enclosing quotes removed, values read are at most 1023 bytes, and edits
// made in place so that the rest of the file is kept as it stands. A file
// larger than 1 MiB or of more than 65536 lines is not read.
#pragma once

#include "shared/ZelError.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::IniFile {

// Reads one key. Sets sValue to the key's value, or to sDefault when the
// section or key is missing. A missing file sets sValue to sDefault and
// throws zel::ZelError 53 ("<path> not Found", source "IniFile::ReadIni");
// any other failure to open the file (a folder, no read permission) returns
// leaving sValue as it was passed in. The parsed file is kept and parsed
// again only when it changed on disk (device, inode, size or modification
// time). One kept index serves every reader in the process: each library
// reads through the program's (see IniIndexTable.h), or through its own
// where the program is not there.
void ReadIni(const std::string& sFile, const std::string& sSection, const std::string& sKey,
             std::string& sValue, const std::string& sDefault);

// Hears why a read with a default gave the default although the file is
// there: it could not be opened or read (a folder, no permission, a failing
// read). Given the run-time error, source "IniFile::ReadIniOr".
using ReadFailure = std::function<void(const zel::ZelError&)>;

// Reads one key as ReadIni does, or gives nothing when the file cannot be
// read: a missing file (or folder) quietly, any other failure to read it
// handed to onFailure when there is one. Throws nothing of its own.
std::optional<std::string> ReadIniIfThere(const std::string& sFile, const std::string& sSection,
                                          const std::string& sKey, const std::string& sDefault,
                                          const ReadFailure& onFailure = {});

// Reads one key as ReadIniIfThere does, giving sDefault in place of every
// failure: a missing file is a normal state and gives sDefault quietly.
std::string ReadIniOr(const std::string& sFile, const std::string& sSection,
                      const std::string& sKey, const std::string& sDefault,
                      const ReadFailure& onFailure = {});

// Writes one key, creating the file, section or key as needed; a key that
// already holds exactly this value (blanks around it aside) is left as it
// stands and the file is not written. Only what a read gives back as it was
// written is written: a value enclosed in quotes or ending in blanks is
// written inside one more pair of double quotes, which a read removes; a
// control byte anywhere (a line break would add lines of its own), a value
// that begins with a blank or is longer than a read gives, a section name
// holding "]" and a key name that is empty, holds "=" or begins with "[" are
// refused (zel::ZelError 5 with the reason). The whole file is read first
// and written back through a temporary file renamed over it; a symbolic link
// is followed and the file it names is rewritten in its own folder, so the
// link stays. Edits in the process are made one at a time, with the index
// held, and the index then holds the text written: every reader has it at
// once. Throws zel::ZelError with source "IniFile::WriteIni" when the
// key is refused, when the file cannot be written, or when it exists but
// cannot be read whole: then nothing is written.
void WriteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey,
              const std::string& sValue);

// Empties one key: the key stays in the file with an empty value. Refuses
// names, reads, follows links and fails as WriteIni does, with source
// "IniFile::DeleteIni".
void DeleteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey);

// Removes one key: the first line of that key in the first section of that
// name goes, the rest of the file stays as it stands. A missing file,
// section or key leaves the file untouched. Reads, follows links and fails
// as WriteIni does, with source "IniFile::DeleteIniKey".
void DeleteIniKey(const std::string& sFile, const std::string& sSection, const std::string& sKey);

// One key of a section as written in the file: the name and the value with
// the blanks around them removed (quotes are kept).
using IniKeyValue = std::pair<std::string, std::string>;

// Every key of a section in file order, duplicates included, from the first
// section of that name (names compared without case); lines that are not
// keys are left out. A missing section gives no keys. A missing file throws
// zel::ZelError 53 ("<path> not Found", source "IniFile::ReadIniSection");
// any other failure to open or read the file gives no keys, as ReadIni
// leaves its value then. The file is read for each call, not through the
// index, which keeps only the first key of each name.
std::vector<IniKeyValue> ReadIniSection(const std::string& sFile, const std::string& sSection);

// Whether the file holds a section of that name (names compared without
// case), keys or none. A file that is missing or cannot be read holds none.
bool HasSection(const std::string& sFile, const std::string& sSection);

// How many times the index this copy reads through (the program's, else
// its own) has been built: a file parsed to read keys from it, or the text
// an edit wrote (for tests and measurements).
size_t ReadParseCount();

// The table of this copy's own index, which the program hands to every
// library as the one index of the process.
struct IndexTable;
const IndexTable& OwnIndexTable();

// Removes a whole section. Reads, follows links and fails as WriteIni does,
// with source "IniFile::DeleteIniAll".
void DeleteIniAll(const std::string& sFile, const std::string& sSection);

} // namespace zel::IniFile
