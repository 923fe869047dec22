// A tool window's background job: its result reaches the window on the window's thread, and an
// exception out of the work is handed over as a message, never an end of the program.
#include "ui/workbench/BackgroundJob.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <new>
#include <stdexcept>

namespace tq::test {
namespace {

TEST(BackgroundJob, AResultOrAnExceptionReachesTheWindowAndTheJobIsFreeAgain) {
    struct Case {
        const char* name;
        std::function<int()> work;
        const char* failed;  // nullptr: done(result) is called
    } cases[] = {
        {"result", [] { return 7; }, nullptr},
        {"exception", []() -> int { throw std::runtime_error("boom"); },
         "internal error: boom; please report it"},
        {"out of memory", []() -> int { throw std::bad_alloc(); },
         "internal error: std::bad_alloc"},
        {"not an exception", []() -> int { throw 42; },
         "internal error: an exception of unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject window;
        BackgroundJob job(window);
        int result = 0;
        QString failed;
        bool ended = false;
        ASSERT_TRUE(job.start(
            c.work,
            [&](int r) {
                result = r;
                ended = true;
            },
            [&](const QString& why) {
                failed = why;
                ended = true;
            }));
        EXPECT_TRUE(job.busy());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
        EXPECT_FALSE(job.busy());
        if (c.failed) {
            EXPECT_TRUE(failed.startsWith(QLatin1String(c.failed))) << failed.toStdString();
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_EQ(result, 7);
        }
        // And it takes the next job.
        EXPECT_TRUE(job.start([] { return 1; }, [](int) {}, [](const QString&) {}));
        job.stop();
    }
}

}  // namespace
}  // namespace tq::test
