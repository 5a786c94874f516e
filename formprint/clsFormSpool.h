// The form-print plug-in object. The host prints a form by sending
// "<31>FCON<31>" (preview) or "<31>FCPRT<31>" (print), the form's records,
// and "<31>FCOFF<31>". The plug-in takes the stream at the first command,
// writes every byte that follows into a temporary spool file, and at the
// closing command gives the stream back, reads the file into the print
// document and has it previewed or printed.
//
// Pictures named by path are found through term.ini's "Drives", as the
// session gives it.
//
// Only the current job's spool file is ever deleted (at OnClose and
// OnLogOut); the files of earlier jobs stay in the temporary folder. A form
// ended by its end command is a finished job that log-out and close never
// drop: its file stays until the form is printed, and a file the user was
// told keeps a form's records is never deleted.
//
// Nothing here waits for the user: notices go to the session log (the
// plug-in keeps its IClientParent until DestroyClass for that), standard
// error and a message box that does not block the receive path.
#pragma once

#include "formprint/FormOutput.h"
#include "formprint/FormServices.h"
#include "formprint/PrintPreview.h"
#include "formprint/modPrintPreview.h"
#include "plugin-interfaces/PlugInBase.h"
#include "shared/cFileIO.h"

#include <memory>
#include <string>

namespace zel::formprint {

class clsFormSpool : public zel::PlugInBase<> {
public:
    static constexpr const char* kTempFileMessage = "Unable to open a temp file for spooling.";
    // A form's spool file holds at most this many bytes (the bound of every
    // file the host fills, a capture's too): twice what the document takes
    // in records, so that a host that never ends its form cannot fill the
    // disk.
    static constexpr int64_t kMaxSpoolBytes = zel::files::kMaxHostFileBytes;
    static_assert(kMaxSpoolBytes >= 2 * int64_t(modPrintPreview::kMaxDocumentBytes));

    clsFormSpool(); // production services
    explicit clsFormSpool(FormServices services);
    ~clsFormSpool() override;

    // IClientMain
    zel::Status InitializeClass() noexcept override;
    zel::Status DestroyClass() noexcept override;
    zel::Status OnConnection() noexcept override;
    zel::Status OnClose() noexcept override;
    zel::Status get_ClientReceive(zel::IClientReceive** result) noexcept override;
    zel::Status get_ClientEscTree(zel::IClientEscTree** result) noexcept override;
    zel::Status SetClientParent(zel::IClientParent** oParent) noexcept override;
    zel::Status PlugInDesc(std::string* result) noexcept override;
    zel::Status PlugInID(std::string* result) noexcept override;
    zel::Status OnLogOut() noexcept override;
    zel::Status PlugInVersion(std::string* result) noexcept override;

    // IClientReceive
    zel::Status ReceiveData(uint8_t Ch) noexcept override;

    // IClientEscTree
    zel::Status get_EscTreeCount(int16_t* result) noexcept override;
    zel::Status get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept override;
    zel::Status get_EscTreeString(int16_t Index, std::string* result) noexcept override;
    zel::Status get_EscTreeDesc(int16_t Index, std::string* result) noexcept override;
    zel::Status EscTreeProcess(int16_t Index, zel::EscArgs* aEscArg,
                               int32_t* result) noexcept override;

    // ---- for tests ----
    // The current job's spool file; empty when no byte has arrived.
    std::string spoolFile() const;
    modPrintPreview& module() { return module_; }
    FormOutput& output() { return *output_; }
    PrintPreview* document() { return doc_.get(); }
    void setSpoolLimit(int64_t bytes) { spoolLimit_ = bytes; }

private:
    void startJob(int16_t printType);
    void processSpoolFile();
    void deleteSpoolFile();
    void notice(const zel::notify::Notice& message);

    FormServices services_;
    // The document state and its output live as long as the object; the
    // print document is made when first needed. Declared in this order so
    // that the document goes first (it discards the output's window).
    modPrintPreview module_;
    std::unique_ptr<FormOutput> output_;
    std::unique_ptr<PrintPreview> doc_;
    std::unique_ptr<zel::files::cFileIO> spool_;
    // The job's spool file could not be made or written, or is full: its
    // bytes are dropped until the next start command, and the user is told
    // once.
    bool jobLost_ = false;
    // The job's bytes went past the spool file's bound: its notice, given
    // when the form ends.
    std::string cutShort_;
    int64_t spooled_ = 0;
    int64_t spoolLimit_ = kMaxSpoolBytes;
    // Kept only to write notices to the session log; dropped at DestroyClass.
    zel::ZelPtr<zel::IClientParent> parent_;
};

} // namespace zel::formprint
