// The PicLan driver library bound by name.
//
// The library's file name comes from term.ini, section Misc, key
// PicLanDriver (default "libplan32.so"). It must be a bare file name: a
// name with "/", "\", "..", a leading "." or characters outside letters,
// digits, "_", "-", "+" and "." is refused before any file is touched. The
// library is looked for in the program's folder first (the folder plug-ins
// load from, PluginLoader::defaultFolder()) and then on the system's library
// path. Only the environment variable ZEL_PICLAN_DRIVER can name a path;
// when set it replaces the look-up.
//
// Nothing is loaded until the first call; each function is looked up at its
// own first call. A call that cannot reach the driver (no library, a
// library without that function, a refused name) returns kPlanDriverMissing
// and leaves errorText() saying "PicLan driver library not found: " and the
// name; plan_error_message_win gives that text for kPlanDriverMissing, so a
// caller that turns codes into texts through the driver shows it too.
#pragma once

#include "connections/PlanDriver.h"

#include <array>
#include <memory>
#include <string>

namespace zel::net {

class PlanLibrary : public PlanDriver {
public:
    static constexpr const char* kDefaultName = "libplan32.so";
    static constexpr const char* kIniSection = "Misc";
    static constexpr const char* kIniKey = "PicLanDriver";
    static constexpr const char* kPathVariable = "ZEL_PICLAN_DRIVER";
    static constexpr const char* kNotFound = "PicLan driver library not found: ";

    // name: the library's bare file name; folder: the program's folder,
    // searched before the system's library path; overridePath, when not
    // empty, is loaded as it is in place of both.
    PlanLibrary(std::string name, std::string folder, std::string overridePath = {});
    // Libraries stay loaded for the life of the process (the driver may
    // keep threads or callbacks of its own).
    ~PlanLibrary() override = default;
    PlanLibrary(const PlanLibrary&) = delete;
    PlanLibrary& operator=(const PlanLibrary&) = delete;

    // The binding the program uses: the name from term.ini, the program's
    // folder, and ZEL_PICLAN_DRIVER when it is set.
    static std::unique_ptr<PlanLibrary> fromConfig(const std::string& iniPath);
    // Misc PicLanDriver of iniPath, "libplan32.so" when it is missing or
    // empty (or the file is missing).
    static std::string configuredName(const std::string& iniPath);
    static bool isBareFileName(const std::string& name);

    // Loads the library now rather than at the first call; false when it
    // cannot be loaded (errorText() says why).
    bool load();
    bool loaded() const { return handle_ != nullptr; }
    // Empty while every call so far reached the driver.
    const std::string& errorText() const { return error_; }
    // The file that was loaded, or the name that was tried.
    const std::string& where() const { return where_; }

    int16_t plan_init_mem(int16_t plcbCount, int16_t bufferCount, int16_t tag, int16_t reserved1,
                          int16_t reserved2) override;
    int16_t plan_term_mem(int16_t client, int16_t reserved) override;
    int16_t plan_get_client_info(int16_t client, int16_t* plcbCount, int16_t* ignored,
                                 int16_t* firstPlcb) override;
    int16_t plan_alloc_plcb(int16_t client, int16_t buffersIn, int16_t buffersOut) override;
    int16_t plan_dealloc_plcb(int16_t plcb) override;
    int16_t plan_find_servers(int16_t plcb, const char* name, int16_t* count) override;
    int16_t plan_get_server(int16_t plcb, int16_t index, unsigned char* record38) override;
    int16_t plan_open(int16_t plcb, int16_t connectionType, const unsigned char* record38,
                      int16_t hostPort, int16_t localPort, plan_port_record* out) override;
    int16_t plan_close(int16_t plcb) override;
    int16_t plan_read(int16_t plcb, char* buffer, int16_t size) override;
    int16_t plan_write(int16_t plcb, const char* text, int16_t length) override;
    int16_t plan_break(int16_t plcb) override;
    int16_t plan_xoff(int16_t plcb, int16_t hold) override;
    int16_t plan_error_message_win(int16_t code, char* buffer) override;
    int16_t plan_config(int16_t* driverType, int16_t* ignored1, int16_t* ignored2,
                        int16_t* ignored3, int16_t* ignored4, char* name10, int16_t* packetRetry,
                        int16_t* autoXoff, int16_t* pingRetry, unsigned char* node6,
                        unsigned char* network4, unsigned char* socket2) override;
    int32_t plan_version() override;
    int32_t plan_extract(const char* text, int32_t length, int32_t* attribute, int32_t* value,
                         int32_t* subvalue, int32_t* offset) override;
    int16_t plan_delim() override;
    int16_t plan_read_avail(int16_t plcb) override;
    int16_t plan_write_avail(int16_t plcb) override;
    int16_t plan_status(int16_t plcb) override;
    int16_t plan_error_code(int16_t plcb) override;

    enum Function {
        kInitMem,
        kTermMem,
        kGetClientInfo,
        kAllocPlcb,
        kDeallocPlcb,
        kFindServers,
        kGetServer,
        kOpen,
        kClose,
        kRead,
        kWrite,
        kBreak,
        kXoff,
        kErrorMessageWin,
        kConfig,
        kVersion,
        kExtract,
        kDelim,
        kReadAvail,
        kWriteAvail,
        kStatus,
        kErrorCode,
        kFunctionCount
    };
    // The driver's name of each function.
    static const char* functionName(Function f);

private:
    // The function's address, looked up at its first use; null (with
    // errorText() set) when the driver cannot give it.
    void* function(Function f);
    template <typename Fn> Fn bound(Function f) { return reinterpret_cast<Fn>(function(f)); }
    void fail(const std::string& text);

    std::string name_;
    std::string folder_;
    std::string overridePath_;
    std::string where_;
    std::string error_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::array<void*, kFunctionCount> functions_{};
    std::array<bool, kFunctionCount> looked_{};
};

} // namespace zel::net
