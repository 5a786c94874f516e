// The slave-print library's own file table: spool files are opened into
// numbered slots (from 1), written one byte per PrintLine call and closed.
// No routine here throws: each keeps the text and number of its last error.
// Bytes are gathered in a per-slot buffer and written in large blocks, so a
// long print job costs a handful of system calls rather than one per byte.
#pragma once

#include <cstdint>
#include <string>

namespace zel::slave::FileIO {

// Opens FileName ("RW"/"WR" read-write, "W" write, anything else read),
// created with mode 0600 when missing, never through a symbolic link.
// Returns the slot number, or -1 when the file cannot be opened.
int16_t OpenFile(const std::string& FileName, const std::string& Mode);

// Writes what the slot still holds, flushes the file to disk, closes it and
// empties the slot. Returns false when some of the slot's bytes could not be
// written (at any time since it was opened), with the first failure's
// reason in *reason when given; a slot not in use returns false.
bool CloseFile(int16_t Slot, std::string* reason = nullptr);

// Appends the one byte Ch to the slot's file. Options is not used. Once a
// write to the file has failed (a full disk), nothing more is written to
// it: the file keeps exactly the bytes that reached it before, in order,
// with no gap.
void PrintLine(int16_t Slot, uint8_t Ch, const std::string& Options);

// The last error of the routines above ("modMain.PrintLine(3):...") and its number.
const std::string& LastError();
int LastErrorNumber();

constexpr int kErrBadFileNumber = 123;

} // namespace zel::slave::FileIO
