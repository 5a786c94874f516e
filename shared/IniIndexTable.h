// The one parsed index of term.ini that serves every reader in the process.
//
// Every deliverable has its own copy of IniFile (each plug-in library is
// built with hidden visibility and loaded RTLD_LOCAL). The program exports
// one C entry point, zelSharedIniIndex, that hands out the table below for
// its own copy's index; each library's copy looks the entry point up when
// it first reads and, when it is there in a version it knows, reads and
// edits through it, so the file is parsed and kept once for the whole
// process. Without it (unit tests, tools, a library loaded by another
// program) a copy reads through a table of its own index, the same code.
//
// What crosses here is plain data and plain functions: bytes with their
// size (NUL allowed), numbers, a descriptor; no C++ object and no
// exception. Every function of the table is noexcept and reports a failure
// in its answer; the callbacks a caller hands over are noexcept too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::IniFile {

// Raised whenever the table or anything it passes changes shape.
inline constexpr uint32_t kIndexTableVersion = 1;
inline constexpr const char* kSharedIndexSymbol = "zelSharedIniIndex";

struct IndexBytes {
    const char* data;
    size_t size;
};

// What tells one state of a file on disk from another.
struct IndexStamp {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtimeSec;
    int64_t mtimeNsec;
};

// What a lookup found, or why it found nothing.
enum IndexFound : int32_t {
    kNoSection = 0,
    kNoKey = 1, // the section is there, the key is not
    kKeyFound = 2,
    kUnreadable = 3, // the file could not be read whole: err and why say why
    kFailed = 4,     // the index could not answer (out of memory): why says why
};

struct IndexAnswer {
    int32_t found;
    int32_t err;   // the errno of an unreadable file
    char why[256]; // NUL-terminated words, cut to fit
};

// One question about an open settings file: its first section of that name
// and the first key of that name in it (names compared without case). The
// index is the kept one while the file has the same stamp, else it is built
// from fd (open for reading at its start, left open for the caller).
struct IndexLookup {
    IndexStamp stamp;
    int fd;
    IndexBytes section;
    IndexBytes key; // data null: only whether the section is there
    // Receives the key's value as written (blanks around it removed, quotes
    // kept) while the index is held; the bytes are the index's own.
    void (*value)(void* sink, const char* data, size_t size) noexcept;
    void* sink;
};

// An edit of a settings file, run while no reader and no other edit in the
// process uses the index. run returns 1 when it wrote the file, with the
// text now in it and the stamp of what was written: the index then holds
// that text, and every reader has it at once without reading the file
// again. It returns 0 when it wrote nothing (or failed, which the caller
// keeps to itself).
struct IndexEdit {
    int32_t (*run)(void* context, IndexBytes* written, IndexStamp* stamp) noexcept;
    void* context;
};

struct IndexTable {
    uint32_t version; // kIndexTableVersion
    uint32_t size;    // sizeof(IndexTable) as built by the program
    void (*lookup)(const IndexLookup* question, IndexAnswer* answer) noexcept;
    // answer->found is kFailed when the edit could not be run.
    void (*edit)(const IndexEdit* edit, IndexAnswer* answer) noexcept;
    // How many times the index was built: a file parsed, or an edit's text.
    uint64_t (*builds)() noexcept;
};

} // namespace zel::IniFile

// The program's entry point (exported by zelclient only).
extern "C" const zel::IniFile::IndexTable* zelSharedIniIndex();
