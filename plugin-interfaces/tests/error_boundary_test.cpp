// The contract's error boundary and the resume-after-error helper: what a
// body or a step throws becomes a status or a recorded line, never an
// exception that leaves the caller.
#include "plugin-interfaces/ErrorBoundary.h"
#include "testsupport/RecordingParent.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

struct Thrown {
    const char* name;
    std::function<void()> raise;
    int number;
    const char* text;
    const char* line; // what resumeAfterError records for source "mod.Step"
};

const Thrown kThrown[] = {
    {"ZelError", [] { throw zel::ZelError(53, "File not found", "IniFile"); }, 53, "File not found",
     "mod.Step: error 53: File not found"},
    {"subscript", [] { zel::raiseSubscript("tbl"); }, 9, "Subscript out of range",
     "mod.Step: error 9: Subscript out of range"},
    {"std::exception", [] { throw std::runtime_error("disk full"); }, -1, "disk full",
     "mod.Step: disk full"},
    {"anything else", [] { throw 42; }, -1, "unknown error", "mod.Step: unknown error"},
    // The host's text in an error, with what a terminal acts on and a forged
    // line: the record writes it in the session log's notation.
    {"host text",
     [] { throw zel::ZelError(53, "File not found: run\x1b]0;t\a\x1b[2J\r\nFAKE", "x"); }, 53,
     "File not found: run\x1b]0;t\a\x1b[2J\r\nFAKE",
     "mod.Step: error 53: File not found: run<27>]0;t<7><27>[2J<13><10>FAKE"},
};

TEST(ErrorBoundary, GuardedTurnsEveryExceptionIntoFailAndSaysWhatItWas) {
    for (const Thrown& t : kThrown) {
        SCOPED_TRACE(t.name);
        zel::CaughtError seen;
        EXPECT_EQ(zel::guarded(t.raise, [&](const zel::CaughtError& e) { seen = e; }), zel::kFail);
        EXPECT_EQ(seen.number, t.number);
        EXPECT_EQ(seen.text, t.text);
        EXPECT_EQ(zel::guarded(t.raise), zel::kFail);
    }
}

TEST(ErrorBoundary, GuardedPassesOnWhatTheBodyReturns) {
    EXPECT_EQ(zel::guarded([] {}), zel::kOk);
    EXPECT_EQ(zel::guarded([] { return zel::kInvalidArg; }), zel::kInvalidArg);
    EXPECT_EQ(zel::guarded([] { return zel::Status{1}; }), 1); // S_FALSE stays a success
}

TEST(ErrorBoundary, AFailingErrorHandlerStillGivesFail) {
    auto body = [] { throw std::runtime_error("x"); };
    EXPECT_EQ(zel::guarded(body, [](const zel::CaughtError&) { throw 1; }), zel::kFail);
}

TEST(ErrorBoundary, ResumeAfterErrorRecordsOnStandardErrorAndInTheLog) {
    for (const Thrown& t : kThrown) {
        SCOPED_TRACE(t.name);
        auto log = zel::makeObject<zeltest::RecordingParent>();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zel::resumeAfterError("mod.Step", t.raise, log.get()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(t.line) + "\n");
        EXPECT_EQ(log->log, t.line);
    }
}

TEST(ErrorBoundary, AStepThatEndsLeavesNoTrace) {
    auto log = zel::makeObject<zeltest::RecordingParent>();
    int ran = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(zel::resumeAfterError(
        "mod.Step", [&] { ++ran; }, log.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log->log, "");
}

TEST(ErrorBoundary, WithoutALogOnlyStandardErrorHearsOfIt) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zel::resumeAfterError("mod.Step", [] { throw std::runtime_error("gone"); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mod.Step: gone\n");
}

// A routine that meets the same failure at every call records it once; a
// new cause, or the same cause in another routine, is recorded again.
TEST(ErrorBoundary, RecordOnceAsRecordsEachSourceAndCauseOnce) {
    auto log = zel::makeObject<zeltest::RecordingParent>();
    const zel::ZelError unreadable(57, "/x/term.ini: Is a directory", "IniFile::ReadIniOr");
    const zel::ZelError denied(70, "/x/term.ini: Permission denied", "IniFile::ReadIniOr");
    auto first = zel::recordOnceAs("once.First", log.get());
    auto second = zel::recordOnceAs("once.Second");
    // Recorded once per process: forgotten first, whatever ran before.
    for (const char* source : {"once.First", "once.Second"})
        for (const zel::ZelError& e : {unreadable, denied})
            zel::forgetSwallowedErrorOnce(source, {e.number(), e.description()});
    zel::forgetSwallowedErrorOnce("once.First", {57, "/y/term.ini: Is a directory"});
    testing::internal::CaptureStderr();
    first(unreadable);
    first(unreadable);
    first(denied);
    second(unreadable);
    first(denied);
    second(unreadable);
    EXPECT_FALSE(zel::reportSwallowedErrorOnce("once.First", {57, "/x/term.ini: Is a directory"}));
    EXPECT_TRUE(zel::reportSwallowedErrorOnce("once.First", {57, "/y/term.ini: Is a directory"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "once.First: error 57: /x/term.ini: Is a directory\n"
              "once.First: error 70: /x/term.ini: Permission denied\n"
              "once.Second: error 57: /x/term.ini: Is a directory\n"
              "once.First: error 57: /y/term.ini: Is a directory\n");
    // The log holds the texts one after the other.
    EXPECT_EQ(log->log, "once.First: error 57: /x/term.ini: Is a directory"
                        "once.First: error 70: /x/term.ini: Permission denied");
}

} // namespace
