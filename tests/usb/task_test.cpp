// The coroutine Task every camera reader runs in: used wrongly, it stops the program at once.
#include "ptp/task.h"

#include <gtest/gtest.h>

namespace {

Task<int> answer()
{
    co_return 42;
}

// Waits once, as a reading waits on a WebUSB promise, until resume() is called on `waiting`.
struct Wait {
    coro::coroutine_handle<>* waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(coro::coroutine_handle<> h) const noexcept { *waiting = h; }
    void await_resume() const noexcept {}
};

Task<int> answerLater(coro::coroutine_handle<>* waiting)
{
    co_await Wait{waiting};
    co_return 7;
}

}  // namespace

TEST(Task, RunsToItsResult)
{
    coro::coroutine_handle<> waiting;
    Task<int> task = answerLater(&waiting);
    task.start();
    EXPECT_FALSE(task.done());
    waiting.resume();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 7);
    EXPECT_EQ(runToEnd(answer()), 42);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(TaskDeathTest, MisuseStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A result read before the task is done.
    EXPECT_DEATH(
        {
            coro::coroutine_handle<> waiting;
            Task<int> task = answerLater(&waiting);
            task.start();
            (void)task.result();
        },
        "");
    // A second start.
    EXPECT_DEATH(
        {
            coro::coroutine_handle<> waiting;
            Task<int> task = answerLater(&waiting);
            task.start();
            task.start();
        },
        "");
    // An empty handle: a Task moved from.
    EXPECT_DEATH(
        {
            Task<int> task = answer();
            Task<int> other = std::move(task);
            task.start();
        },
        "");
    EXPECT_DEATH(
        {
            Task<int> task = answer();
            Task<int> other = std::move(task);
            (void)task.result();
        },
        "");
}
#endif
