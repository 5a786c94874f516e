// Saving a file without ever leaving a half-written one: the content goes
// to an exclusive temporary file in the target's own folder (so the final
// rename stays on one file system), is flushed to disk, and is then
// renamed over the target, or to a free name beside it.
#pragma once

#include <optional>
#include <string>

namespace zel::workbook::savefile {

// The file a save writes: symbolic links followed to the file they name at
// last, so that links stay links and their target changes. Nothing (with
// the reason) when a link cannot be read or the chain does not end.
std::optional<std::string> resolveLinks(const std::string& path, std::string& error);

// An exclusive temporary file (mode 0600, unpredictable name) in the folder
// of `target`, closed and empty. Nothing (with the reason) when it cannot
// be made.
std::optional<std::string> createTemporaryBeside(const std::string& target, std::string& error);

// Gives the finished temporary file its final mode, flushes it and renames
// it over `target`. On failure the temporary file is removed.
bool replace(const std::string& temporary, const std::string& target, unsigned mode,
             std::string& error);

// Like replace, but to the first free name beside `target` ("name (1).ext",
// "name (2).ext", ...), never over an existing file. The name used, or
// nothing with the reason.
std::optional<std::string> placeBeside(const std::string& temporary, const std::string& target,
                                       unsigned mode, std::string& error);

// The mode a new file gets: 0666 less the process's umask.
unsigned newFileMode();

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);

} // namespace zel::workbook::savefile
