// Doubles for the spreadsheet tests: a notifier and a desktop opener that
// record, a worker that runs only when the test says so, capture-window
// widgets that record what they were asked to paint, and a fixture with a
// private temporary folder ($TMPDIR for the capture files), a folder for
// shown workbooks and the manual clock.
#pragma once

#include "spreadsheet/SheetServices.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingNotifier.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sheettest {

using zeltest::RecordingNotifier;

// Records every program started; answers with `failure` (empty: started).
class RecordingOpener : public zel::IDesktopOpener {
public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
        zel::ProgramFailed failed; // empty: started unfollowed
    };
    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override {
        starts.push_back({program, args, {}});
        if (onStart)
            onStart(starts.back());
        return failure;
    }
    // Followed starts keep what to call when the program ends badly.
    std::string startFollowed(const std::string& program, const std::vector<std::string>& args,
                              zel::ProgramFailed failed) override {
        const std::string why = startDetached(program, args);
        starts.back().failed = std::move(failed);
        return why;
    }
    // The files handed to the desktop opener, in order.
    std::vector<std::string> opened() const;
    std::vector<Start> starts;
    std::string failure;
    // Runs as each program starts: what it would find at that moment.
    std::function<void(const Start&)> onStart;
};

// Work waits until finishAll(); then each piece runs and its outcome is
// delivered, in order.
class ManualRunner : public zel::sheet::BackgroundRunner {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        if (!stopped)
            queue.push_back({std::move(work), std::move(done)});
    }
    void stop() override {
        stopped = true;
        queue.clear();
    }
    // Runs what is queued, also what the outcomes queue meanwhile.
    void finishAll();
    size_t waiting() const { return queue.size(); }
    bool stopped = false;

private:
    struct Job {
        std::function<void()> work, done;
    };
    std::deque<Job> queue;
};

// Widgets that paint only when the test runs the event loop's part.
class RecordingView : public zel::sheet::IExcelView {
public:
    struct Log {
        int scheduled = 0;
        int painted = 0;
        std::optional<zel::sheet::ExcelPaint> last;
        std::vector<std::function<void()>> due;
        bool alive = true;
    };
    explicit RecordingView(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    ~RecordingView() override {
        log_->alive = false;
        log_->due.clear(); // as a deleted window takes its queued calls along
    }
    void schedulePaint(std::function<void()> paint) override {
        ++log_->scheduled;
        log_->due.push_back(std::move(paint));
    }
    void apply(const zel::sheet::ExcelPaint& state) override {
        ++log_->painted;
        log_->last = state;
    }

private:
    std::shared_ptr<Log> log_;
};

// Runs the paints due, as the event loop would.
void runPaints(RecordingView::Log& log);

std::vector<std::string> filesIn(const std::string& folder);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

class SheetFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The services with every double in place.
    zel::sheet::SheetServices services();
    // The capture files left in the temporary folder.
    std::vector<std::string> captureFilesLeft() const { return filesIn(tmpDir); }
    std::vector<std::string> workbooksShown() const { return filesIn(bookDir); }

    zeltest::TempFolder folder{"sheettest"};
    std::string tmpDir, bookDir;
    std::optional<std::string> oldTmpDir;
    zeltest::ManualClock clock;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<ManualRunner> runner = std::make_shared<ManualRunner>();
    // Views made for the windows, in order.
    std::vector<std::shared_ptr<RecordingView::Log>> views;
    // What the stand-in definition interpreter was handed.
    std::vector<std::string> definitions;
    // Set before the plug-in is made: the definition interpreter in place
    // of the stand-in.
    zel::sheet::DefinitionInterpreter interpreter;
    int stems = 0;
};

} // namespace sheettest
