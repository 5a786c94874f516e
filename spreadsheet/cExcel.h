// The spreadsheet plug-in object. The host captures data into workbooks
// with nine escapes: a capture ("<31>XLSCAPON<31>", perhaps with its size)
// opens a capture window that takes the stream and writes it to a
// temporary file until "<31>XLSCAPOFF<31>"; progress and status escapes
// act on that window meanwhile; "<31>XLSDIS<31>" has the latest window's
// file turned into a workbook and shown; "<31>XLSOPEN path<31>" shows an
// existing file (a host path, mapped onto a local one).
//
// The windows sit in a table of 100 places. A place is free again once its
// window's file has been processed and shown, so a long session is not
// limited to 100 captures; while all 100 are in use a new capture is taken
// from the stream and dropped, and the user is told.
#pragma once

#include "plugin-interfaces/PlugInBase.h"
#include "spreadsheet/SheetServices.h"
#include "spreadsheet/frmExcel.h"

#include <array>
#include <memory>
#include <optional>

namespace zel::sheet {

class cExcel : public zel::PlugInBase<> {
public:
    static constexpr int kPlaces = 100;

    cExcel(); // production services
    explicit cExcel(SheetServices services);
    ~cExcel() override;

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

    // For tests: the window at a place (1 to 100), the current place.
    std::shared_ptr<frmExcel> window(int place) const;
    int currentPlace() const { return current_; }

    // "{n}" digits as a signed 32-bit number; nothing beyond that range.
    static std::optional<int32_t> toInt32(const std::string& digits);

private:
    std::shared_ptr<frmExcel> current() const;
    std::shared_ptr<frmExcel> newWindow();
    void displayStep();
    void openFile(const std::string& hostName);
    void endWindows();
    void notice(const zel::notify::Notice& notice);

    SheetServices services_;
    std::string iniFile_;
    zel::ZelPtr<zel::IClientParent> parent_;
    std::array<std::shared_ptr<frmExcel>, kPlaces + 1> places_; // place 0 unused
    int current_ = 0; // 0: no window (none yet, or all places were in use)
};

} // namespace zel::sheet
