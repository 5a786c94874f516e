// The built library as the host loads it: its ABI tag and its one class.
#include "plugin-interfaces/zelcltsupt.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

TEST(SlavePluginLibrary, ExportsTheFactoryForClsSpooler) {
    // ZEL_BIN_DIR must point at the folder holding the built library; the test fails if it is
    // unset.
    const char* bin = std::getenv("ZEL_BIN_DIR");
    ASSERT_TRUE(bin);
    std::string path = std::string(bin) + "/zelcltslave.so";
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here and not on
    // first use.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto tag = reinterpret_cast<zel::AbiTagFn>(::dlsym(lib, zel::kAbiTagSymbol));
    auto create = reinterpret_cast<zel::CreateObjectFn>(::dlsym(lib, zel::kCreateObjectSymbol));
    ASSERT_TRUE(tag && create);
    EXPECT_STREQ(tag(), zel::abiTag());

    // out starts non-null, so the next check can show that a failed create clears it.
    void* out = reinterpret_cast<void*>(1);
    // An unknown class name gives kNoInterface; clsSpooler is the one that succeeds.
    EXPECT_EQ(create("clsTerminal", &zel::IClientMain::iid, &out), zel::kNoInterface);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(create("clsSpooler", &zel::IClientMain::iid, &out), zel::kOk);
    {
        // The inner scope makes main release the object before dlclose unloads its code.
        auto main = zel::ZelPtr<zel::IClientMain>::attach(static_cast<zel::IClientMain*>(out));
        std::string id;
        EXPECT_EQ(main->PlugInID(&id), zel::kOk);
        EXPECT_EQ(id, "SLAVE");
        EXPECT_TRUE(main.query<zel::IClientReceive>());
        EXPECT_TRUE(main.query<zel::IClientEscTree>());
        EXPECT_EQ(main->DestroyClass(), zel::kOk);
    }
    ::dlclose(lib);
}

} // namespace
