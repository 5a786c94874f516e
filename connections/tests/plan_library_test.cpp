// The PicLan driver binding: which file is loaded for a configured name,
// and what every call gives when the driver cannot be reached.
#include "connections/PlanLibrary.h"
#include "connections/tests/PlanDriverDouble.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using zel::net::kPlanDriverMissing;
using zel::net::PlanLibrary;
using zeltest::binDir;
using zeltest::PlanDriverDouble;
using zeltest::TempFolder;

namespace {

// File name of the test driver library in binDir(); some tests copy it under other names, and the
// copy's version 0x01020304 shows which file was really loaded.
const std::string kDouble = "libplandouble.so";

// The double behind a library that is already loaded (null when it is not).
PlanDriverDouble* loadedDouble(const std::string& path) {
    // RTLD_NOLOAD returns a handle only when the library is already in the process, so this probe
    // never loads it; dlclose drops only the reference added here, leaving the function pointer
    // usable while the loader's own reference holds.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return nullptr;
    auto fn = reinterpret_cast<PlanDriverDouble* (*)()>(dlsym(h, "plandouble_instance"));
    dlclose(h);
    return fn ? fn() : nullptr;
}

// The same no-load probe, used to show that a refused name never caused its file to be loaded.
bool isLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// The stream truncates on open, so each call replaces the whole ini rather than appending to it.
void writeIni(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    // Saves whether the variable was set, and its old value, before overwriting, so the destructor
    // can restore or unset it; only the pointer is kept, so the name must outlive the object.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace

// The calls below follow the order of the Function enumeration, since the check at the end
// compares them against functionName(0 .. kFunctionCount-1) in turn; reordering or adding a call
// breaks it.
TEST(PlanLibrary, BindsEveryDriverFunctionByNameFromTheProgramFolder) {
    PlanLibrary lib(kDouble, binDir());
    EXPECT_FALSE(lib.loaded()); // nothing is loaded before the first call

    char buf[PLAN_ERROR_TEXT_SIZE] = {};
    char name[10] = {};
    unsigned char rec[PLAN_SERVER_RECORD_SIZE] = {};
    int16_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    int32_t w = 0, x = 0, y = 0, z = 0;
    plan_port_record port{};
    lib.plan_init_mem(1, 32, 28416, 0, 0);
    lib.plan_term_mem(1, 0);
    lib.plan_get_client_info(0, &a, &b, &c);
    lib.plan_alloc_plcb(1, 16, 16);
    lib.plan_dealloc_plcb(3);
    lib.plan_find_servers(3, "HOST", &a);
    lib.plan_get_server(3, 0, rec);
    lib.plan_open(3, 2, rec, -1, 99, &port);
    lib.plan_close(3);
    lib.plan_read(3, buf, 0);
    lib.plan_write(3, "hello", 5);
    lib.plan_break(3);
    lib.plan_xoff(3, 1);
    lib.plan_error_message_win(-3, buf);
    lib.plan_config(&a, &b, &c, &d, &e, name, &f, &g, &a, rec, rec, rec);
    const int32_t version = lib.plan_version();
    lib.plan_extract("a", 1, &w, &x, &y, &z);
    lib.plan_delim();
    lib.plan_read_avail(3);
    lib.plan_write_avail(3);
    lib.plan_status(3);
    lib.plan_error_code(3);

    EXPECT_TRUE(lib.loaded());
    EXPECT_EQ(lib.errorText(), "");
    // where() joins the folder and the name with "/".
    EXPECT_EQ(lib.where(), binDir() + "/" + kDouble);
    PlanDriverDouble* driver = loadedDouble(lib.where());
    ASSERT_NE(driver, nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < PlanLibrary::kFunctionCount; ++i)
        expected.push_back(PlanLibrary::functionName(static_cast<PlanLibrary::Function>(i)));
    // The double lives as long as the process: the last calls are these.
    const std::vector<std::string>& calls = driver->calls();
    // Earlier tests may have driven the same double, so only the last kFunctionCount recorded
    // names are compared, e.g. with 20 functions, calls[size-20 .. size).
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - static_cast<long>(expected.size()), calls.end()),
        expected);
    // written() also gathers earlier tests' output, so only its last five characters are checked.
    EXPECT_EQ(driver->written().substr(driver->written().size() - 5), "hello");
    EXPECT_EQ(version, 0x01020304);
    EXPECT_STREQ(buf, "Driver error -3.");
}

// The empty folder lacks libm.so.6, so that name resolves on the system path.
TEST(PlanLibrary, ProgramFolderComesBeforeTheSystemLibraryPath) {
    // A system library's name: found on the system's path when the folder
    // lacks it, but the folder's file of that name is taken first.
    const std::string systemName = "libm.so.6";
    TempFolder empty, folder;
    PlanLibrary fromSystem(systemName, empty.path());
    // The system library loads, so loaded() is true, but it has no plan_write; the call returns
    // kPlanDriverMissing, and errorText ends with " (no plan_write)".
    EXPECT_EQ(fromSystem.plan_write(1, "x", 1), kPlanDriverMissing);
    EXPECT_TRUE(fromSystem.loaded());
    EXPECT_EQ(fromSystem.errorText(),
              std::string(PlanLibrary::kNotFound) + fromSystem.where() + " (no plan_write)");

    // A copy of the double under the system name is then preferred from the folder, as its version
    // and where() show.
    std::filesystem::copy_file(binDir() + "/" + kDouble, folder.file(systemName));
    PlanLibrary fromFolder(systemName, folder.path());
    EXPECT_EQ(fromFolder.plan_version(), 0x01020304);
    EXPECT_EQ(fromFolder.where(), folder.file(systemName));
}

// With the file found nowhere, every call returns kPlanDriverMissing and leaves its outputs alone
// (count stays 7); load() reports false, and the text is kNotFound plus the bare name with no
// folder or suffix.
TEST(PlanLibrary, CallsWithoutADriverFailWithTheFixedCodeAndText) {
    TempFolder empty;
    PlanLibrary lib("libnosuchplan.so", empty.path());
    const std::string text = std::string(PlanLibrary::kNotFound) + "libnosuchplan.so";
    char buf[PLAN_READ_SIZE];
    int16_t count = 7;
    // The functions the driver declares without a result fail too.
    EXPECT_EQ(lib.plan_write(1, "abc", 3), kPlanDriverMissing);
    EXPECT_EQ(lib.plan_read(1, buf, PLAN_READ_SIZE), kPlanDriverMissing);
    EXPECT_EQ(lib.plan_break(1), kPlanDriverMissing);
    EXPECT_EQ(lib.plan_term_mem(1, 0), kPlanDriverMissing);
    EXPECT_EQ(lib.plan_find_servers(1, "HOST", &count), kPlanDriverMissing);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(lib.plan_version(), kPlanDriverMissing);
    EXPECT_FALSE(lib.loaded());
    EXPECT_FALSE(lib.load());
    EXPECT_EQ(lib.errorText(), text);

    char message[PLAN_ERROR_TEXT_SIZE];
    // Even with no driver, asking for the message of kPlanDriverMissing copies the stored error
    // text into message.
    EXPECT_EQ(lib.plan_error_message_win(kPlanDriverMissing, message), kPlanDriverMissing);
    EXPECT_EQ(std::string(message), text);
}

// A library that lacks one symbol still serves the others: plan_read succeeds and leaves errorText
// empty until the missing plan_write is looked up.
TEST(PlanLibrary, ALibraryWithoutAFunctionFailsThatFunctionOnly) {
    PlanLibrary lib("libplandouble_nowrite.so", binDir());
    char buf[PLAN_READ_SIZE];
    EXPECT_EQ(lib.plan_read(1, buf, PLAN_READ_SIZE), 0);
    EXPECT_EQ(lib.errorText(), "");
    EXPECT_EQ(lib.plan_write(1, "abc", 3), kPlanDriverMissing);
    EXPECT_EQ(lib.errorText(),
              std::string(PlanLibrary::kNotFound) + lib.where() + " (no plan_write)");
    char message[PLAN_ERROR_TEXT_SIZE];
    // For kPlanDriverMissing the message call hands back that stored lookup error.
    lib.plan_error_message_win(kPlanDriverMissing, message);
    EXPECT_EQ(std::string(message), lib.errorText());
    EXPECT_EQ(lib.plan_delim(), '\n');
}

// Accepted names use letters, digits, '.', '-', '_' and '+'; rejected are the empty name, any '/'
// or '\\', a leading '.', a ".." run, a space, a newline, a non-ASCII byte and, below, a
// 256-character name.
TEST(PlanLibrary, NameShapes) {
    struct Case {
        const char* name;
        bool bare;
    };
    const Case cases[] = {
        {"libplan32.so", true},      {"libPlan32.so.1", true},
        {"plan-32_x+.so", true},     {"", false},
        {"../libplan32.so", false},  {"/usr/lib/libplan32.so", false},
        {"sub/libplan32.so", false}, {"..", false},
        {".libplan32.so", false},    {"lib..plan.so", false},
        {"a\\b.so", false},          {"lib plan.so", false},
        {"libplan32.so\n", false},   {"libplan\xE9.so", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanLibrary::isBareFileName(c.name), c.bare) << c.name;
    EXPECT_FALSE(PlanLibrary::isBareFileName(std::string(256, 'a')));
}

// Each name would reach a real copy, so a refusal cannot be put down to a missing file; the
// expected text carries the raw name with " (not a bare file name)".
TEST(PlanLibrary, ANameThatIsAPathIsRefusedBeforeAnyFileIsTouched) {
    // Each name would reach a real copy of the double from the folder.
    TempFolder root;
    std::filesystem::create_directory(root.file("sub"));
    std::filesystem::copy_file(binDir() + "/" + kDouble, root.file("libplanabove.so"));
    std::filesystem::copy_file(binDir() + "/" + kDouble, root.file("sub/libplanbelow.so"));
    const std::string names[] = {"../libplanabove.so", root.file("libplanabove.so"),
                                 "sub/libplanbelow.so"};
    for (const std::string& name : names) {
        writeIni(root.file("term.ini"), "[Misc]\nPicLanDriver=" + name + "\n");
        PlanLibrary lib(PlanLibrary::configuredName(root.file("term.ini")),
                        name.front() == '.' ? root.file("sub") : root.path());
        EXPECT_EQ(lib.plan_write(1, "x", 1), kPlanDriverMissing) << name;
        EXPECT_EQ(lib.errorText(),
                  std::string(PlanLibrary::kNotFound) + name + " (not a bare file name)");
    }
    // Neither copy is in the process, so the name was refused before anything was opened.
    EXPECT_FALSE(isLoaded(root.file("libplanabove.so")));
    EXPECT_FALSE(isLoaded(root.file("sub/libplanbelow.so")));
}

// configuredName falls back to libplan32.so when the ini, the key or its value is missing; section
// and key match without regard to case.
TEST(PlanLibrary, ConfiguredNameAndItsDefault) {
    TempFolder folder;
    const std::string ini = folder.file("term.ini");
    EXPECT_EQ(PlanLibrary::configuredName(ini), "libplan32.so"); // no term.ini
    writeIni(ini, "[Misc]\nSendBuffer=250\n");
    EXPECT_EQ(PlanLibrary::configuredName(ini), "libplan32.so");
    writeIni(ini, "[Misc]\nPicLanDriver=\n");
    EXPECT_EQ(PlanLibrary::configuredName(ini), "libplan32.so");
    writeIni(ini, "[misc]\npiclandriver=libplan64.so\n");
    EXPECT_EQ(PlanLibrary::configuredName(ini), "libplan64.so");
}

TEST(PlanLibrary, TheEnvironmentOverrideNamesAPath) {
    TempFolder folder;
    const std::string ini = folder.file("term.ini");
    writeIni(ini, "[Misc]\nPicLanDriver=libnosuchplan.so\n");
    {
        // The override holds a full path that is taken in place of the ini's name, and where()
        // reports it unchanged.
        ScopedEnv path(PlanLibrary::kPathVariable, binDir() + "/" + kDouble);
        auto lib = PlanLibrary::fromConfig(ini);
        EXPECT_EQ(lib->plan_version(), 0x01020304);
        EXPECT_EQ(lib->where(), binDir() + "/" + kDouble);
    }
    {
        // With only ZEL_PLUGIN_DIR set, the ini's name is what gets looked for; the folder has no
        // such file, so the text carries the bare name.
        ScopedEnv dir("ZEL_PLUGIN_DIR", folder.path());
        auto lib = PlanLibrary::fromConfig(ini);
        EXPECT_EQ(lib->plan_version(), kPlanDriverMissing);
        EXPECT_EQ(lib->errorText(), std::string(PlanLibrary::kNotFound) + "libnosuchplan.so");
    }
}
