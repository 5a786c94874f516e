// The plug-in library's choice of terminal window: the on-screen window in
// a program with a user interface, a headless window otherwise (a program
// without widgets still gets a working character screen).
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/TerminalWindowFactory.h"
#include "terminal/window/frmTerm.h"

#include <QApplication>

namespace zel::term {

std::unique_ptr<ITerminalWindow> MakeDefaultTerminalWindow(zel::Clock& clock) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        auto window = std::make_unique<frmTerm>(clock);
        window->setMenuBarShown(true);
        return window;
    }
    return std::make_unique<HeadlessTerminalWindow>();
}

} // namespace zel::term
