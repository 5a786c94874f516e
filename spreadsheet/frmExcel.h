// The capture window: one per capture or opened file. During a capture it
// writes the host's bytes into a temporary file and shows the upload's
// progress; asked to display, its timer has the file turned into a workbook
// (a workbook file is shown as it is, a workbook definition goes to the
// definition interpreter, any other file is imported as tab-separated text
// into a new workbook saved in the per-user folder) and the user's
// spreadsheet program started on it.
//
// The building runs on the worker thread; display and save requests that
// arrive meanwhile are remembered and carried out when it ends. A window
// ended while its file is being built is kept alive by the work under way
// and let go when that ends.
//
// The window keeps no workbook model once the workbook is saved: what it
// shows is the saved file.
#pragma once

#include "shared/cFileIO.h"
#include "spreadsheet/SheetServices.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::sheet {

class frmExcel : public std::enable_shared_from_this<frmExcel> {
public:
    static constexpr int kTimer1Ms = 100;
    // An unannounced capture shows its progress once it has run this long.
    static constexpr double kQuietSeconds = 3.0;
    static constexpr const char* kUploading = "Uploading Data...";
    static constexpr const char* kCreating = "Creating Excel SpreadSheet...";
    // How often the bar follows a definition being read on the worker.
    static constexpr int kDefinitionProgressMs = 200;
    static constexpr const char* kNoProgram =
        "Error Accessing Excel.  You may not have Excel loaded on your machine.";
    // A capture keeps at most this many bytes, as a form's spool file does;
    // what comes after is left out, and what came before makes the workbook.
    static constexpr int64_t kMaxCaptureBytes = zel::files::kMaxHostFileBytes;

    // Created loaded and hidden (Form_Load does nothing).
    static std::shared_ptr<frmExcel> create(const SheetServices& services);
    ~frmExcel();
    frmExcel(const frmExcel&) = delete;
    frmExcel& operator=(const frmExcel&) = delete;

    int32_t StandAlone() const { return standAlone_; }
    void StandAlone(int32_t mode) { standAlone_ = mode; }
    std::string FileName() const { return file_ ? file_->FullFileName() : std::string(); }
    // The local path of an existing file to open.
    void FileName(const std::string& path);
    const std::string& Id() const { return id_; }
    void Id(const std::string& id) { id_ = id; }

    void ProcessControlFile();
    void DisplayExcel();
    void SaveExcel(const std::string& sFileName);
    // Ends the window: deletes a capture file, drops the timer and the
    // widgets. A shown workbook is never deleted.
    void DestoryMe();
    void StartCapture(int32_t NumBytes);
    void WriteCapture(uint8_t byte);
    void EndCapture();
    void AddToProgressBar(int32_t n);
    void UpdateBarSTatus();
    void UpdateStatusMsg(const std::string& text);

    // The display step's timer: enabled, it processes the file once.
    void enableTimer1();
    bool timer1Enabled() const;

    // State for the plug-in object and tests.
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }
    int32_t pendingAction() const { return pending_; }
    bool ended() const { return ended_; }
    // Processed, displayed and nothing left to do: its place may be used
    // by another capture.
    bool done() const { return ready_ && !busy_ && pending_ == 0 && displayed_; }
    // The workbook shown (or to be shown); empty before processing.
    const std::string& shownWorkbook() const { return shown_; }
    // The progress label's text, as UpdateBarSTatus writes it.
    std::string barCaption() const;
    const ExcelPaint& state() const { return paint_; }
    // A smaller bound for the next captures (tests).
    void setCaptureLimit(int64_t bytes) { captureLimit_ = bytes; }

private:
    explicit frmExcel(const SheetServices& services);
    void Timer1_Timer();
    void finishProcessing(struct ProcessOutcome& outcome);
    void show(bool visible);
    void changed();
    void paintNow();
    void notice(const zel::notify::Notice& notice);
    void startDefinitionProgress();
    void followDefinitionProgress();
    void showWorkbook();
    void deleteCaptureFile();

    SheetServices services_;
    std::unique_ptr<IExcelView> view_;
    std::unique_ptr<zel::Timer> timer1_;
    std::unique_ptr<zel::files::cFileIO> file_;
    bool deleteFlag_ = false;
    std::string id_;
    double startTime_ = 0;
    int32_t standAlone_ = 0;
    bool ready_ = false;
    bool busy_ = false;
    int32_t pending_ = 0;
    std::string pendingSaveName_;
    bool definition_ = false;
    // The capture file could not be made or written: its bytes are lost,
    // and the user was told once.
    bool captureLost_ = false;
    // Bytes written to the capture file, and its bound: past it the rest of
    // the capture is dropped (the user was told once) and what was written
    // is kept.
    int64_t captured_ = 0;
    int64_t captureLimit_ = kMaxCaptureBytes;
    bool captureCut_ = false;
    bool displayed_ = false;
    bool ended_ = false;
    std::string shown_;
    ExcelPaint paint_;
    bool paintScheduled_ = false;
    // Bytes of the definition the worker has read, while it reads one.
    std::shared_ptr<std::atomic<int64_t>> definitionRead_;
    std::unique_ptr<zel::Timer> definitionTimer_;
};

} // namespace zel::sheet
