// The built library as the host loads it: its ABI tag, its one class, the
// identity the host shows and the patterns it builds its escape trees from.
#include "plugin-interfaces/zelcltsupt.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// Loads the built library the way the host does and checks it only through the two exported entry
// points, so nothing here links against the library itself.
TEST(FormPluginLibrary, ExportsClsFormSpoolWithItsIdentityAndPatterns) {
    const char* bin = std::getenv("ZEL_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string path = std::string(bin) + "/zelcltrental.so";
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than
    // at a later call.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto tag = reinterpret_cast<zel::AbiTagFn>(::dlsym(lib, zel::kAbiTagSymbol));
    auto create = reinterpret_cast<zel::CreateObjectFn>(::dlsym(lib, zel::kCreateObjectSymbol));
    ASSERT_TRUE(tag && create);
    EXPECT_STREQ(tag(), zel::abiTag());

    // out starts non-null so that the next check shows an unknown class name clears it instead of
    // leaving it untouched.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create("clsSpooler", &zel::IClientMain::iid, &out), zel::kNoInterface);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(create("clsFormSpool", &zel::IClientMain::iid, &out), zel::kOk);
    {
        // The inner scope ends this pointer's life before dlclose, so its release runs while the
        // library's code is still loaded.
        auto main = zel::ZelPtr<zel::IClientMain>::attach(static_cast<zel::IClientMain*>(out));
        std::string text;
        EXPECT_EQ(main->PlugInID(&text), zel::kOk);
        EXPECT_EQ(text, "ZOVEROVOVEV");
        EXPECT_EQ(main->PlugInDesc(&text), zel::kOk);
        EXPECT_EQ(text, "Form Printing");
        EXPECT_EQ(main->PlugInVersion(&text), zel::kOk);
        EXPECT_EQ(text, "1.0.0");
        zel::VBool b = 0;
        EXPECT_EQ(main->CanEnableDisable(&b), zel::kOk);
        EXPECT_EQ(b, zel::kTrue);

        auto tree = main.query<zel::IClientEscTree>();
        ASSERT_TRUE(tree);
        int16_t count = 0;
        tree->get_EscTreeCount(&count);
        EXPECT_EQ(count, 3);
        // Indices 0 and 4 lie outside 1..3, the range the count of 3 implies, and must give empty
        // strings and flag 0.
        struct Row {
            int16_t index;
            const char* pattern;
            const char* desc;
            int32_t flag;
        } rows[] = {
            {0, "", "", 0},
            {1, "<31>FCON<31>", "Slave Print On", 0},
            {2, "<31>FCOFF<31>", "Slave Print Off", 1},
            {3, "<31>FCPRT<31>", "Slave Print On", 0},
            {4, "", "", 0},
        };
        for (const Row& r : rows) {
            std::string pattern, desc;
            // Starting at -1 means a getter that writes nothing for an index fails the flag check.
            int32_t flag = -1;
            tree->get_EscTreeString(r.index, &pattern);
            tree->get_EscTreeDesc(r.index, &desc);
            tree->get_EscTreeCreateFlag(r.index, &flag);
            EXPECT_EQ(pattern, r.pattern) << r.index;
            EXPECT_EQ(desc, r.desc) << r.index;
            EXPECT_EQ(flag, r.flag) << r.index;
        }
        int32_t result = -1;
        // Index 4, past the count, with no argument still answers kOk and a result of 0.
        EXPECT_EQ(tree->EscTreeProcess(4, nullptr, &result), zel::kOk);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(main.query<zel::IClientReceive>());
        EXPECT_EQ(main->DestroyClass(), zel::kOk);
    }
    ::dlclose(lib);
}

} // namespace
