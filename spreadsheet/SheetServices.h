// What the spreadsheet plug-in reaches outside itself, gathered so that
// tests can replace each piece: the user notifier, the desktop opener that
// starts the user's spreadsheet program, the clock of its timers, the
// worker that builds workbooks off the event loop, the capture window's
// widgets, the folder of shown workbooks and the definition interpreter.
#pragma once

#include "platform/desktop/DesktopOpener.h"
#include "platform/notify/Notifier.h"
#include "shared/Clock.h"
#include "spreadsheet/BackgroundWork.h"
#include "spreadsheet/ExcelView.h"
#include "spreadsheet/WorkbookDefinition.h"

#include <functional>
#include <memory>
#include <string>

namespace zel::sheet {

struct SheetServices {
    std::shared_ptr<zel::notify::Notifier> notifier;
    std::shared_ptr<zel::IDesktopOpener> opener;
    zel::Clock* clock = nullptr; // the timers and the three-second rule
    std::shared_ptr<BackgroundRunner> runner;
    // A capture window's widgets; empty or returning null: none (no
    // display, or tests that look at the window's state only).
    std::function<std::unique_ptr<IExcelView>()> makeView;
    std::string workbookFolder; // where new workbooks are saved to be shown
    DefinitionInterpreter interpreter;
    // Maps the files a definition names; the plug-in object fills it with
    // the session's drive settings when it is empty.
    HostFileMapper mapFile;
    // Names the next new workbook ("Capture 2026-12-15 09-30-12").
    std::function<std::string()> workbookStem;
};

// Non-modal message boxes, xdg-open, the Qt clock, one worker thread, the
// capture window's widgets where the program has them, the user's
// documents folder.
SheetServices productionServices();

} // namespace zel::sheet
