/*
 * Checks the contract's basics: the last release deletes, a query for a missing interface fails
 * and clears its out pointer, booleans follow the 16-bit convention, and answers go through the
 * out parameter with failure as a status. Receiver counts its live instances in liveObjects.
 */
#include "plugin-interfaces/zelcltsupt.h"

#include <gtest/gtest.h>
#include <new>
#include <string>

namespace {

// Shared by every test in this file, so each test must release all it made before the next one
// reads the count.
int liveObjects = 0;

class Receiver : public zel::ZelObject<zel::IClientReceive> {
public:
    Receiver() { ++liveObjects; }
    ~Receiver() override { --liveObjects; }
    zel::Status ReceiveStart() noexcept override { return zel::kOk; }
    zel::Status ReceiveEnd() noexcept override { return zel::kOk; }
    zel::Status ReceiveData(uint8_t) noexcept override { return zel::kOk; }
};

TEST(Contract, ReferencesAreCountedAndTheLastReleaseDeletes) {
    {
        auto r = zel::makeObject<Receiver>();
        EXPECT_EQ(liveObjects, 1);
        // The query holds a reference of its own, so after r.reset the object lives on until
        // asIface leaves the block.
        zel::ZelPtr<zel::IClientReceive> asIface = r.query<zel::IClientReceive>();
        ASSERT_TRUE(asIface);
        r.reset();
        EXPECT_EQ(liveObjects, 1);
    }
    EXPECT_EQ(liveObjects, 0);
}

TEST(Contract, QueryForAMissingInterfaceFailsAndHoldsNothing) {
    auto r = zel::makeObject<Receiver>();
    // A non-null start shows that the failed query sets out to null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(r->queryInterface(zel::IClientMain::iid, &out), zel::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(r.query<zel::IClientEscTree>());
    EXPECT_TRUE(r.query<zel::IZelUnknown>());
}

TEST(Contract, BooleansFollowTheSixteenBitConvention) {
    EXPECT_EQ(zel::toVBool(true), -1);
    EXPECT_EQ(zel::toVBool(false), 0);
    EXPECT_TRUE(zel::fromVBool(1));
}

} // namespace

namespace {

// A string whose copy fails, as an allocation would.
struct FailingCopy {
    // Converting to std::string throws as a failed allocation would, so answer must turn the throw
    // into kFail rather than let it leave.
    operator std::string() const { throw std::bad_alloc(); }
};

} // namespace

TEST(Contract, AnswersGoThroughTheOutParameterAndNeverThrow) {
    int16_t n = 0;
    EXPECT_EQ(zel::answer(&n, 7), zel::kOk);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(zel::answer(static_cast<int16_t*>(nullptr), 7), zel::kPointer);
    std::string text = "kept";
    EXPECT_EQ(zel::answer(&text, "TERM"), zel::kOk);
    EXPECT_EQ(text, "TERM");
    EXPECT_EQ(zel::answer(&text, FailingCopy{}), zel::kFail);

    auto r = zel::makeObject<Receiver>();
    zel::IClientReceive* out = nullptr;
    EXPECT_EQ(zel::answerInterface(static_cast<zel::IClientReceive**>(nullptr), r.get()),
              zel::kPointer);
    ASSERT_EQ(zel::answerInterface(&out, r.get()), zel::kOk);
    EXPECT_EQ(out, r.get());
    // From here the object lives only through the reference answerInterface handed out, which
    // out->release drops.
    r.reset();
    EXPECT_EQ(liveObjects, 1) << "the answer holds its own reference";
    out->release();
    EXPECT_EQ(liveObjects, 0);
}
