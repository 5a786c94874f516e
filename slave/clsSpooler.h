// The slave-print plug-in object. The host prints on this workstation by
// sending "<ESC>[5i", the print data and "<ESC>[4i": the plug-in takes the
// stream at the first sequence, collects the bytes into a print job through
// its clsPrinter and gives the stream back at the second. A job goes out 20
// seconds after its last byte (checked on every CheckTimer against a
// monotonic clock), at once on the KickSpooler sequence, and when the
// connection closes or the user logs out. Output mode and printer are read
// from section Printer of term.ini when a job's first byte arrives.
//
// Output hands the job to a print queue whose worker thread talks to the
// print service, so the receive path never waits for it; the outcome comes
// back as a notice. DestroyClass gives up the job the worker is printing
// (for one whose whole document the print service has, after a short wait
// for its answer) and leaves the jobs it has not started: their files stay
// in the temporary folder and the session log says so.
#pragma once

#include "plugin-interfaces/PlugInBase.h"
#include "slave/SlaveServices.h"
#include "slave/clsPrinter.h"

#include <memory>
#include <optional>

namespace zel::slave {

class clsSpooler : public zel::PlugInBase<> {
public:
    static constexpr std::chrono::seconds kJobIdle{20};

    clsSpooler(); // production services
    explicit clsSpooler(SlaveServices services);
    ~clsSpooler() override;

    // IClientMain
    zel::Status InitializeClass() noexcept override;
    zel::Status DestroyClass() noexcept override;
    zel::Status OnConnection() noexcept override;
    zel::Status OnClose() noexcept override;
    zel::Status get_ClientReceive(zel::IClientReceive** result) noexcept override;
    zel::Status get_ClientEscTree(zel::IClientEscTree** result) noexcept override;
    zel::Status SetClientParent(zel::IClientParent** oParent) noexcept override;
    zel::Status CheckTimer() noexcept override;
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

    // The open job's spool file, empty when none is open (for tests).
    std::string openSpoolFile() const;

private:
    clsPrinter& printer() { return printer_ ? *printer_ : makePrinter(); }
    clsPrinter& makePrinter();
    void CloseSpoolJob();
    void startJob();
    void notice(const zel::notify::Notice& message);
    void stopPrinting();

    SlaveServices services_;
    std::unique_ptr<clsPrinter> printer_;
    std::string iniFile_;
    std::string printerName_;
    std::string spoolType_;
    std::optional<SteadyTime> deadline_;
    // The job's spool file could not be opened: its bytes are dropped until
    // the next Slave Print On starts another job, which tries again.
    bool jobLost_ = false;
    // Set while DestroyClass stops the print queue: what is told then goes
    // to the session log and standard error, not to a message box.
    bool closing_ = false;
    // Kept only to write notices to the session log; dropped at DestroyClass.
    zel::ZelPtr<zel::IClientParent> parent_;
};

} // namespace zel::slave
