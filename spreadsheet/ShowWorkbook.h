// Where new workbooks are kept to be shown: a per-user folder, each under
// a readable name of its own ("Capture 2026-12-15 09-30-12.xlsx", then
// " (2)" and on when that is taken). The program never deletes them: the
// user's spreadsheet program may still have them open, and they are the
// user's data.
#pragma once

#include "platform/workbook/Workbook.h"

#include <chrono>
#include <string>

namespace zel::sheet {

// The production folder: "Corvane workbooks" in the user's documents
// folder (XDG), else in the home folder.
std::string defaultWorkbookFolder();

// The readable stem of a new workbook's name, from a local wall time.
std::string workbookStem(std::chrono::system_clock::time_point when);

// Saves a new workbook in `folder` (made when missing) under `stem`.xlsx,
// or the first free "stem (n).xlsx": the name is claimed exclusively
// before the workbook is written, so two saves never share a file.
zel::workbook::SaveResult saveNewWorkbook(zel::workbook::Workbook& book, const std::string& folder,
                                          const std::string& stem);

} // namespace zel::sheet
