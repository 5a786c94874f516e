// The capture window's widgets as the window object sees them: it keeps
// its status text, progress and visibility itself and hands them over when
// the view asks, so that the widgets are painted at most once per pass of
// the event loop however many bytes arrived in between.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zel::sheet {

// What the window shows.
struct ExcelPaint {
    std::string status;  // lblStatus, host text (Windows-1252)
    std::string barText; // lblBar
    double value = 0;    // pbUpload.Value
    double max = 0;      // pbUpload.Max
    bool visible = false;
};

class IExcelView {
public:
    virtual ~IExcelView() = default;
    // Runs paint once the event loop is reached again (never inside this
    // call). The window asks at most once until paint has run.
    virtual void schedulePaint(std::function<void()> paint) = 0;
    virtual void apply(const ExcelPaint& state) = 0;
};

// The Qt window ("Excel", a status line, a progress bar and its label).
// Closing it from its title bar only hides it.
std::unique_ptr<IExcelView> makeQtExcelView();

} // namespace zel::sheet
