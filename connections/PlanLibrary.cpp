/*
 * Binds the PicLan driver at run time with dlopen and dlsym. Each plan_* wrapper asks function()
 * for its symbol, which loads the library on first need and caches every lookup. It then forwards
 * the call, or returns kPlanDriverMissing when the driver cannot be reached. Loading is tried
 * once: tried_ and handle_ record the outcome. where_ reports the file that was tried or found,
 * and error_ keeps the last failure text that plan_error_message_win falls back on.
 */
#include "connections/PlanLibrary.h"

#include "platform/pluginloader/PluginLoader.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel::net {

namespace {

// The array is indexed by the Function enum, so the names must stay in the enum's order. A missing
// entry would be a null name.
constexpr const char* kFunctionNames[PlanLibrary::kFunctionCount] = {"plan_init_mem",
                                                                     "plan_term_mem",
                                                                     "plan_get_client_info",
                                                                     "plan_alloc_plcb",
                                                                     "plan_dealloc_plcb",
                                                                     "plan_find_servers",
                                                                     "plan_get_server",
                                                                     "plan_open",
                                                                     "plan_close",
                                                                     "plan_read",
                                                                     "plan_write",
                                                                     "plan_break",
                                                                     "plan_xoff",
                                                                     "plan_error_message_win",
                                                                     "plan_config",
                                                                     "plan_version",
                                                                     "plan_extract",
                                                                     "plan_delim",
                                                                     "plan_read_avail",
                                                                     "plan_write_avail",
                                                                     "plan_status",
                                                                     "plan_error_code"};

// Longer names are refused as not bare.
constexpr size_t kMaxNameLength = 255;

// Neither "/" nor "\" is in this set, so any name carrying a path separator fails isBareFileName.
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '.';
}

// Only a regular file counts: a directory or a missing entry sends load() on to the system's
// library search. stat follows symbolic links, so a link to a regular file counts.
bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// where_ starts as what will be tried, so where() and error texts name something even before
// load().
PlanLibrary::PlanLibrary(std::string name, std::string folder, std::string overridePath)
    : name_(std::move(name)), folder_(std::move(folder)), overridePath_(std::move(overridePath)),
      where_(overridePath_.empty() ? name_ : overridePath_) {}

// When ZEL_PICLAN_DRIVER is unset the override is empty, and loading goes by the configured name.
std::unique_ptr<PlanLibrary> PlanLibrary::fromConfig(const std::string& iniPath) {
    const char* path = std::getenv(kPathVariable);
    return std::make_unique<PlanLibrary>(configuredName(iniPath), PluginLoader::defaultFolder(),
                                         path ? path : "");
}

std::string PlanLibrary::configuredName(const std::string& iniPath) {
    const std::string name = IniFile::ReadIniOr(iniPath, kIniSection, kIniKey, kDefaultName,
                                                recordOnceAs("PlanLibrary.configuredName"));
    // A key present but set to an empty value also falls back to the default name.
    return name.empty() ? std::string(kDefaultName) : name;
}

// For example, "libplan32.so" passes; ".so" fails on its leading dot, "a..so" on "..", and
// "lib/x.so" on "/".
bool PlanLibrary::isBareFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.')
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    for (char c : name) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

const char* PlanLibrary::functionName(Function f) {
    // A value outside the enum gives an empty name rather than reading past the array.
    return f >= 0 && f < kFunctionCount ? kFunctionNames[f] : "";
}

void PlanLibrary::fail(const std::string& text) {
    // A symbol that is missing makes every call end here with the same text, so it is printed only
    // the first time it appears.
    if (text != error_)
        std::fprintf(stderr, "zelclient: %s\n", text.c_str());
    error_ = text;
}

bool PlanLibrary::load() {
    // A failed load is not retried. Later calls return false at once and leave error_ as the first
    // attempt set it.
    if (handle_ || tried_)
        return handle_ != nullptr;
    tried_ = true;
    std::string detail;
    if (!overridePath_.empty()) {
        // The override is used as given: no bare-name check and no folder search.
        handle_ = dlopen(overridePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else if (!isBareFileName(name_)) {
        // Checked before anything is looked up: term.ini never names a path.
        fail(kNotFound + name_ + " (not a bare file name)");
        // tried_ is already set, so this refusal is final and every driver call returns
        // kPlanDriverMissing.
        return false;
    } else {
        // With folder "/x" and the default name this is "/x/libplan32.so", which is also what
        // where_ then reports.
        const std::string inFolder = folder_ + "/" + name_;
        if (fileExists(inFolder)) {
            where_ = inFolder;
            handle_ = dlopen(inFolder.c_str(), RTLD_NOW | RTLD_LOCAL);
        } else {
            // A bare name: the dynamic loader searches the system's path.
            handle_ = dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (!handle_) {
        // The loader's own reason is printed as well as the binding's text, which names only the
        // file.
        const char* why = dlerror();
        if (why)
            std::fprintf(stderr, "zelclient: %s\n", why);
        fail(kNotFound + where_);
        return false;
    }
    // where_ still equal to name_ means the system search chose the file. The address of
    // plan_init_mem lets dladdr name that file; if the symbol is absent, where_ stays the bare
    // name.
    if (!overridePath_.empty() || where_ == name_) {
        // Report the file the loader chose.
        Dl_info info{};
        void* any = dlsym(handle_, kFunctionNames[kInitMem]);
        if (any && dladdr(any, &info) && info.dli_fname)
            where_ = info.dli_fname;
    }
    return true;
}

void* PlanLibrary::function(Function f) {
    // looked_ is set even when dlsym finds nothing, so a missing symbol is not searched again.
    // After a failed load looked_ stays false, but load() answers from its cached result.
    if (!looked_[f]) {
        if (!load())
            return nullptr;
        looked_[f] = true;
        functions_[f] = dlsym(handle_, kFunctionNames[f]);
    }
    if (!functions_[f])
        fail(kNotFound + where_ + " (no " + kFunctionNames[f] + ")");
    return functions_[f];
}

int16_t PlanLibrary::plan_init_mem(int16_t plcbCount, int16_t bufferCount, int16_t tag,
                                   int16_t reserved1, int16_t reserved2) {
    // bound() casts the cached address to the pointer type of the driver's declared prototype; a
    // null address stays null, and the call yields kPlanDriverMissing.
    auto fn = bound<decltype(&::plan_init_mem)>(kInitMem);
    return fn ? fn(plcbCount, bufferCount, tag, reserved1, reserved2) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_term_mem(int16_t client, int16_t reserved) {
    auto fn = bound<decltype(&::plan_term_mem)>(kTermMem);
    // Whatever the driver function gives back is not passed on: once the call is made, the wrapper
    // returns 0. plan_dealloc_plcb, plan_break and plan_xoff do the same.
    if (!fn)
        return kPlanDriverMissing;
    fn(client, reserved);
    return 0;
}

int16_t PlanLibrary::plan_get_client_info(int16_t client, int16_t* plcbCount, int16_t* ignored,
                                          int16_t* firstPlcb) {
    auto fn = bound<decltype(&::plan_get_client_info)>(kGetClientInfo);
    return fn ? fn(client, plcbCount, ignored, firstPlcb) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_alloc_plcb(int16_t client, int16_t buffersIn, int16_t buffersOut) {
    auto fn = bound<decltype(&::plan_alloc_plcb)>(kAllocPlcb);
    return fn ? fn(client, buffersIn, buffersOut) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_dealloc_plcb(int16_t plcb) {
    auto fn = bound<decltype(&::plan_dealloc_plcb)>(kDeallocPlcb);
    if (!fn)
        return kPlanDriverMissing;
    fn(plcb);
    return 0;
}

int16_t PlanLibrary::plan_find_servers(int16_t plcb, const char* name, int16_t* count) {
    auto fn = bound<decltype(&::plan_find_servers)>(kFindServers);
    return fn ? fn(plcb, name, count) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_get_server(int16_t plcb, int16_t index, unsigned char* record38) {
    auto fn = bound<decltype(&::plan_get_server)>(kGetServer);
    return fn ? fn(plcb, index, record38) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_open(int16_t plcb, int16_t connectionType, const unsigned char* record38,
                               int16_t hostPort, int16_t localPort, plan_port_record* out) {
    auto fn = bound<decltype(&::plan_open)>(kOpen);
    return fn ? fn(plcb, connectionType, record38, hostPort, localPort, out) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_close(int16_t plcb) {
    auto fn = bound<decltype(&::plan_close)>(kClose);
    return fn ? fn(plcb) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_read(int16_t plcb, char* buffer, int16_t size) {
    auto fn = bound<decltype(&::plan_read)>(kRead);
    return fn ? fn(plcb, buffer, size) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_write(int16_t plcb, const char* text, int16_t length) {
    auto fn = bound<decltype(&::plan_write)>(kWrite);
    return fn ? fn(plcb, text, length) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_break(int16_t plcb) {
    auto fn = bound<decltype(&::plan_break)>(kBreak);
    if (!fn)
        return kPlanDriverMissing;
    fn(plcb);
    return 0;
}

int16_t PlanLibrary::plan_xoff(int16_t plcb, int16_t hold) {
    auto fn = bound<decltype(&::plan_xoff)>(kXoff);
    if (!fn)
        return kPlanDriverMissing;
    fn(plcb, hold);
    return 0;
}

int16_t PlanLibrary::plan_error_message_win(int16_t code, char* buffer) {
    // kPlanDriverMissing is the binding's own code, so it is never handed to the driver and no
    // lookup is made for it.
    auto fn = code == kPlanDriverMissing
                  ? nullptr
                  : bound<decltype(&::plan_error_message_win)>(kErrorMessageWin);
    if (fn) {
        const int16_t r = fn(code, buffer);
        // The buffer is taken to hold PLAN_ERROR_TEXT_SIZE bytes, and its last byte is forced to
        // end the string.
        buffer[PLAN_ERROR_TEXT_SIZE - 1] = '\0'; // the driver's text may fill the buffer
        return r;
    }
    // The binding's own text, for its own code or when the driver cannot
    // say anything.
    const std::string text = error_.empty() ? kNotFound + where_ : error_;
    // The text is cut to PLAN_ERROR_TEXT_SIZE - 1 bytes so that the terminator always fits.
    const size_t n = std::min(text.size(), static_cast<size_t>(PLAN_ERROR_TEXT_SIZE - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    // The binding's code is returned even when another code was asked about, because the text
    // given is the binding's, not the driver's.
    return kPlanDriverMissing;
}

int16_t PlanLibrary::plan_config(int16_t* driverType, int16_t* ignored1, int16_t* ignored2,
                                 int16_t* ignored3, int16_t* ignored4, char* name10,
                                 int16_t* packetRetry, int16_t* autoXoff, int16_t* pingRetry,
                                 unsigned char* node6, unsigned char* network4,
                                 unsigned char* socket2) {
    auto fn = bound<decltype(&::plan_config)>(kConfig);
    return fn ? fn(driverType, ignored1, ignored2, ignored3, ignored4, name10, packetRetry,
                   autoXoff, pingRetry, node6, network4, socket2)
              : kPlanDriverMissing;
}

int32_t PlanLibrary::plan_version() {
    auto fn = bound<decltype(&::plan_version)>(kVersion);
    // The 32-bit result carries kPlanDriverMissing as the same negative value the 16-bit wrappers
    // return.
    return fn ? fn() : kPlanDriverMissing;
}

int32_t PlanLibrary::plan_extract(const char* text, int32_t length, int32_t* attribute,
                                  int32_t* value, int32_t* subvalue, int32_t* offset) {
    auto fn = bound<decltype(&::plan_extract)>(kExtract);
    // plan_extract and plan_version are the only wrappers with 32-bit results; the rest return the
    // driver's 16-bit value unchanged.
    return fn ? fn(text, length, attribute, value, subvalue, offset) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_delim() {
    auto fn = bound<decltype(&::plan_delim)>(kDelim);
    return fn ? fn() : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_read_avail(int16_t plcb) {
    auto fn = bound<decltype(&::plan_read_avail)>(kReadAvail);
    return fn ? fn(plcb) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_write_avail(int16_t plcb) {
    auto fn = bound<decltype(&::plan_write_avail)>(kWriteAvail);
    return fn ? fn(plcb) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_status(int16_t plcb) {
    auto fn = bound<decltype(&::plan_status)>(kStatus);
    return fn ? fn(plcb) : kPlanDriverMissing;
}

int16_t PlanLibrary::plan_error_code(int16_t plcb) {
    auto fn = bound<decltype(&::plan_error_code)>(kErrorCode);
    return fn ? fn(plcb) : kPlanDriverMissing;
}

} // namespace zel::net
