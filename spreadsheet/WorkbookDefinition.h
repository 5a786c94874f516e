// The one entry point through which a capture window hands a workbook
// definition (an ".xml" capture or file) to its interpreter. The
// interpreter builds the workbook the definition describes and saves it
// where the window tells it; the window then shows what was saved.
//
// Runs on the worker thread: it must touch nothing of the windows.
#pragma once

#include "platform/workbook/Workbook.h"

#include <functional>
#include <string>

namespace zel::sheet {

struct DefinitionRequest {
    std::string path; // the definition file, local
    // Saves a new workbook in the per-user folder under a fresh readable
    // name (see ShowWorkbook.h); the interpreter calls it for a workbook it
    // does not save under a name of its own.
    std::function<zel::workbook::SaveResult(zel::workbook::Workbook&)> saveNew;
};

struct DefinitionOutcome {
    // False when nothing read the definition: the window keeps the file
    // and tells the user where it is.
    bool handled = false;
    std::string shownPath;          // the workbook to show; empty for none
    zel::workbook::Notices notices; // for the user, in order
    std::string error;              // why nothing was made
};

using DefinitionInterpreter = std::function<DefinitionOutcome(const DefinitionRequest&)>;

// The interpreter this library has: none yet reads definitions, so every
// definition is left unhandled.
DefinitionOutcome interpretDefinition(const DefinitionRequest& request);

} // namespace zel::sheet
