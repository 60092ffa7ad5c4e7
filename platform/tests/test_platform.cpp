// Events, timed waits, the mutex, the executable directory and the tick count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <errno.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "rf_platform.h"

using rf::Event;
using rf::WaitResult;

// Exercises the platform library with real threads and short time-outs: events in both reset
// modes, timed locking, the executable's directory and the tick count. A wait of 0 ms serves as a
// poll. Threads are joined before the objects they capture go out of scope.
TEST(Event, AutoResetConsumesOneSignal)
{
    Event e(Event::Reset::Auto);
    EXPECT_EQ(e.wait(0), WaitResult::TimedOut);
    e.set();
    e.set();  // signals do not count up
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(10), WaitResult::TimedOut);
    EXPECT_FALSE(e.is_set());
}

TEST(Event, ManualResetStaysUntilReset)
{
    Event e(Event::Reset::Manual, true);
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    e.reset();
    EXPECT_EQ(e.wait(5), WaitResult::TimedOut);
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter)
{
    Event e(Event::Reset::Auto);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set();
    });
    // Passes whether set() runs before or during this wait, because an unconsumed signal stays.
    EXPECT_EQ(e.wait(rf::kInfinite), WaitResult::Signalled);
    t.join();
}

TEST(Event, AutoResetReleasesOneWaiterPerSignalManualReleasesAll)
{
    for (auto mode : {Event::Reset::Auto, Event::Reset::Manual}) {
        Event e(mode);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                // With Auto, one thread takes the signal and the other two give up after 300 ms. A
                // thread that starts after set() still finds a signal nobody has consumed.
                if (e.wait(300) == WaitResult::Signalled)
                    ++woken;
            });
        e.set();
        for (auto &t : waiters)
            t.join();
        EXPECT_EQ(woken.load(), mode == Event::Reset::Auto ? 1 : 3);
    }
}

TEST(Mutex, TimedLockTimesOutWhileHeldElsewhere)
{
    rf::Mutex m;
    ASSERT_EQ(m.lock(0), WaitResult::Signalled);
    // This attempt ends while the main thread still holds the mutex, since unlock() comes after
    // the join.
    std::thread t([&] { EXPECT_EQ(m.lock(20), WaitResult::TimedOut); });
    t.join();
    m.unlock();
    std::thread u([&] {
        // A failed ASSERT leaves only this lambda, which also skips the unlock of a mutex it never
        // acquired.
        ASSERT_EQ(m.lock(rf::kInfinite), WaitResult::Signalled);
        m.unlock();
    });
    u.join();
    std::lock_guard<rf::Mutex> guard(m);
}

TEST(Platform, ExecutableDirectoryHoldsThisProgram)
{
    auto dir = rf::executable_directory();
    ASSERT_TRUE(dir.has_value());
    ASSERT_FALSE(dir->empty());
    EXPECT_EQ(dir->front(), rf::kPathSeparator);
    EXPECT_EQ(dir->back(), rf::kPathSeparator);
    std::string self = *dir + program_invocation_short_name;
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(self.c_str(), &a), 0) << self;
    // The program as started (ctest gives its full path); under an emulator /proc/self/exe is
    // the emulator itself.
    ASSERT_EQ(stat(program_invocation_name, &b), 0) << program_invocation_name;
    // Inode and device together identify a file, so two spellings of its path still compare equal.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
}

TEST(Platform, TickCountAdvancesInMilliseconds)
{
    uint32_t t0 = rf::tick_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // For example, t0 = 0xFFFFFFF0 and a later 0x0000000E give 30.
    uint32_t elapsed = rf::tick_count() - t0;  // unsigned difference survives a wrap
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 10000u);
}
