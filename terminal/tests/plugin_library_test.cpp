// The built library as the host loads it: bin/zelcltterm.so with its
// factory and ABI tag, creating "clsTerminal" with its three interfaces.
#include "plugin-interfaces/zelcltsupt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

std::string BinFolderBesideTests() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "bin").string();
}

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // CTest names the folder; run by hand, the library lies beside the
        // tests folder in bin/.
        const char* dir = std::getenv("ZEL_BIN_DIR");
        const std::string folder = dir ? dir : BinFolderBesideTests();
        handle_ = dlopen((folder + "/zelcltterm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        create_ = reinterpret_cast<zel::CreateObjectFn>(dlsym(handle_, zel::kCreateObjectSymbol));
        tag_ = reinterpret_cast<zel::AbiTagFn>(dlsym(handle_, zel::kAbiTagSymbol));
        ASSERT_NE(create_, nullptr);
        ASSERT_NE(tag_, nullptr);
    }
    void TearDown() override {
        if (handle_)
            dlclose(handle_);
    }
    void* handle_ = nullptr;
    zel::CreateObjectFn create_ = nullptr;
    zel::AbiTagFn tag_ = nullptr;
};

TEST_F(PluginLibrary, CreatesTerminalWithItsInterfaces) {
    EXPECT_STREQ(tag_(), zel::abiTag());
    void* out = nullptr;
    ASSERT_EQ(create_("clsTerminal", &zel::IClientMain::iid, &out), zel::kOk);
    auto main = zel::ZelPtr<zel::IClientMain>::attach(static_cast<zel::IClientMain*>(out));
    auto tree = main.query<zel::IClientEscTree>();
    auto recv = main.query<zel::IClientReceive>();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(recv);
    int16_t count = 0;
    tree->get_EscTreeCount(&count);
    EXPECT_EQ(count, 44);
    std::string id;
    main->PlugInID(&id);
    EXPECT_EQ(id, "TERM");
    // Without a parent the first window cannot be made: a failed call, no crash.
    EXPECT_TRUE(zel::failed(main->InitializeClass()));
    EXPECT_TRUE(zel::failed(recv->ReceiveData('A')));
    main->DestroyClass();
}

TEST_F(PluginLibrary, UnknownClassIsRefused) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_("clsSpooler", &zel::IClientMain::iid, &out), zel::kNoInterface);
    EXPECT_EQ(out, nullptr);
}

} // namespace
