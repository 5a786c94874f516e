#include "spreadsheet/SheetServices.h"

#include "spreadsheet/ShowWorkbook.h"

#include <QApplication>

namespace zel::sheet {

SheetServices productionServices() {
    SheetServices s;
    s.notifier = std::make_shared<zel::notify::QtNotifier>("zelclexcel");
    s.opener = std::make_shared<zel::ProcessOpener>();
    s.clock = &zel::qtClock();
    s.runner = makeThreadRunner();
    s.makeView = []() -> std::unique_ptr<IExcelView> {
        // Without widgets (a program without a display) the windows show
        // nothing; captures still work.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return makeQtExcelView();
    };
    s.workbookFolder = defaultWorkbookFolder();
    s.interpreter = interpretDefinition;
    return s;
}

} // namespace zel::sheet
