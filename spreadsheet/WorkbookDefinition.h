// The one entry point through which a capture window hands a workbook
// definition (an ".xml" capture or file) to its interpreter. The
// interpreter builds the workbook the definition describes and saves it
// where the window tells it; the window then shows what was saved.
//
// Runs on the worker thread: it must touch nothing of the windows.
#pragma once

#include "platform/notify/Notice.h"
#include "platform/workbook/Workbook.h"
#include "spreadsheet/cMergeData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel::sheet {

struct DefinitionRequest {
    std::string path; // the definition file, local
    // Saves a new workbook in the per-user folder under a fresh readable
    // name (see ShowWorkbook.h); the interpreter calls it for a workbook it
    // does not save under a name of its own.
    std::function<zel::workbook::SaveResult(zel::workbook::Workbook&)> saveNew;
    // Maps the files the definition names (workbook, template, merge data);
    // none: the user's own drive folders.
    HostFileMapper mapFile;
    // Bytes of the definition read so far, for the window's progress bar;
    // written by the worker, read by the window.
    std::shared_ptr<std::atomic<int64_t>> progress;
};

struct DefinitionOutcome {
    // False when nothing read the definition: the window keeps the file
    // and tells the user where it is.
    bool handled = false;
    std::string shownPath;          // the workbook to show; empty for none
    zel::workbook::Notices notices; // for the user, in order
    zel::notify::Notice error;      // why nothing was made
    // A workbook was built but could not be saved: the definition is all
    // that holds its data.
    bool unsaved = false;
};

using DefinitionInterpreter = std::function<DefinitionOutcome(const DefinitionRequest&)>;

// A definition read into a workbook, not yet saved.
struct BuiltWorkbook {
    bool opened = false;                           // false: the file could not be read
    std::unique_ptr<zel::workbook::Workbook> book; // none without a workbook element
    bool isNew = false;                            // not opened from a file
    std::string name;                              // the local file it is to be saved as
    bool save = false;                             // Save="true"
    zel::workbook::Notices notices;
    zel::notify::Notice error;
};

// Reads the definition file line by line and builds the workbook it
// describes. Every element that fails does nothing and the next one runs.
BuiltWorkbook BuildWorkbookFromDefinition(const std::string& path, const HostFileMapper& mapFile,
                                          std::atomic<int64_t>* progress = nullptr);

// The interpreter this library has: builds the workbook, saves it where
// the definition says (or as a new workbook to show) and names the file
// to show.
DefinitionOutcome interpretDefinition(const DefinitionRequest& request);

} // namespace zel::sheet
