#include "spreadsheet/WorkbookDefinition.h"

namespace zel::sheet {

DefinitionOutcome interpretDefinition(const DefinitionRequest&) {
    return {};
}

} // namespace zel::sheet
