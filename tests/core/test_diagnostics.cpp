/*
 * Checks where diagnostic lines go: to stderr by default, or to the innermost ScopedDiagnosticSink
 * while one is alive. Sinks nest, and the end of a scope hands the lines back to the sink outside
 * it. The last test covers reportInternalError, which turns a caught exception into one line on
 * stderr and returns the same message to its caller.
 */
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tq::test {
namespace {

TEST(Diagnostics, GoToStderrUntilASinkIsInPlaceAndBackAfterIt) {
    ::testing::internal::CaptureStderr();
    diagnose("tq417: first");
    {
        std::vector<std::string> outer, inner;
        const ScopedDiagnosticSink a([&](const std::string& l) { outer.push_back(l); });
        diagnose("tq417: second");
        {
            // While b lives it takes the lines alone: the third line must not reach outer as well.
            const ScopedDiagnosticSink b([&](const std::string& l) { inner.push_back(l); });
            diagnose("tq417: third");
        }
        diagnose("tq417: fourth");
        EXPECT_EQ(outer, (std::vector<std::string>{"tq417: second", "tq417: fourth"}));
        EXPECT_EQ(inner, (std::vector<std::string>{"tq417: third"}));
    }
    diagnose("tq417: fifth");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tq417: first\ntq417: fifth\n");
}

TEST(Diagnostics, LinesFromSeveralThreadsArriveWhole) {
    std::vector<std::string> lines;
    // The sink appends to a plain vector without a lock, so the test relies on diagnose calling it
    // for one line at a time.
    const ScopedDiagnosticSink sink([&](const std::string& l) { lines.push_back(l); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) diagnose("thread " + std::to_string(t));
        });
    // Joining first makes it sound to read lines here; 4 threads of 500 lines give the 2000.
    for (auto& th : threads) th.join();
    ASSERT_EQ(lines.size(), 2000u);
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u) << l;
}

// What escaped is named by its what(), and an exception of no standard type still gets its line.
TEST(Diagnostics, AnInternalErrorIsOneLineWhateverWasThrown) {
    struct Case {
        std::exception_ptr thrown;
        std::string message;
    };
    const Case cases[] = {
        {std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::io_error), "sqlite")),
         "internal error: sqlite: " + std::make_error_code(std::errc::io_error).message() +
             "; please report it"},
        {std::make_exception_ptr(42),
         "internal error: an exception of unknown type; please report it"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Only the stderr line carries the program name and the newline; the returned text has
        // neither.
        const std::string said = reportInternalError("prog", c.thrown);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: " + c.message + "\n");
        EXPECT_EQ(said, c.message);
    }
}

}  // namespace
}  // namespace tq::test
