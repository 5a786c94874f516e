#include "spreadsheet/tests/SheetTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sheettest {

std::vector<std::string> RecordingOpener::opened() const {
    std::vector<std::string> files;
    for (const Start& s : starts) {
        EXPECT_EQ(s.program, zel::kDocumentOpener);
        EXPECT_EQ(s.args.size(), 1u) << "one argument, the file";
        if (!s.args.empty())
            files.push_back(s.args[0]);
    }
    return files;
}

void ManualRunner::finishAll() {
    while (!queue.empty()) {
        // Moving the job out and popping it before running lets work or done queue further jobs;
        // the loop runs those too.
        Job job = std::move(queue.front());
        queue.pop_front();
        job.work();
        job.done();
    }
}

void runPaints(RecordingView::Log& log) {
    // A moved-from vector is only valid, not empty, so it is cleared; paints scheduled while these
    // run wait for the next call.
    auto due = std::move(log.due);
    log.due.clear();
    for (auto& paint : due)
        paint();
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    // With an error code, a missing folder yields an empty list instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void SheetFixture::SetUp() {
    ASSERT_TRUE(folder.made());
    tmpDir = folder.file("tmp");
    bookDir = folder.file("books");
    fs::create_directories(tmpDir);
    if (const char* old = std::getenv("TMPDIR"))
        oldTmpDir = old;
    ::setenv("TMPDIR", tmpDir.c_str(), 1);
}

void SheetFixture::TearDown() {
    if (oldTmpDir)
        ::setenv("TMPDIR", oldTmpDir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

zel::sheet::SheetServices SheetFixture::services() {
    zel::sheet::SheetServices s;
    s.notifier = notifier;
    s.opener = opener;
    s.clock = &clock;
    s.runner = runner;
    // Each window made appends its log, so views[i] belongs to the i-th window.
    s.makeView = [this]() -> std::unique_ptr<zel::sheet::IExcelView> {
        views.push_back(std::make_shared<RecordingView::Log>());
        return std::make_unique<RecordingView>(views.back());
    };
    s.workbookFolder = bookDir;
    s.interpreter = [this](const zel::sheet::DefinitionRequest& r) {
        definitions.push_back(readFile(r.path));
        zel::sheet::DefinitionOutcome d;
        d.handled = true;
        auto book = zel::workbook::Workbook::createNew();
        zel::workbook::SaveResult saved = r.saveNew(*book);
        d.shownPath = saved.path;
        return d;
    };
    if (interpreter)
        s.interpreter = interpreter;
    // Stems count up per call: "Capture 1", "Capture 2", and so on.
    s.workbookStem = [this] { return "Capture " + std::to_string(++stems); };
    return s;
}

} // namespace sheettest
