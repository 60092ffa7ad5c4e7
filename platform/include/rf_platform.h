// rf_platform.h - the operating-system services the USB link libraries rely on: events, a
// mutex with timed waits, the running program's directory and a millisecond tick count.
// Portable C++17 over the standard library; Linux supplies the executable path.
//
// Internal to the libraries that link it (a static archive with hidden symbols): never
// installed, and each shared object carries its own copy.
#ifndef RF_PLATFORM_H
#define RF_PLATFORM_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace rf {

// Result of a timed wait.
enum class WaitResult {
    Signalled,  // the object became available within the time-out
    TimedOut,   // the time-out passed first
    Failed,     // the wait itself could not be carried out (a system error)
};

// Time-out value that waits without limit.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A signalled/non-signalled flag that threads wait for.
//  - Auto: a successful wait consumes the signal; set() wakes exactly one waiter, and a
//    signal set while nobody waits stays until the next wait takes it.
//  - Manual: the event stays signalled until reset(); set() wakes every waiter.
class Event {
public:
    enum class Reset { Auto, Manual };

    explicit Event(Reset mode, bool initially_set = false);
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    // Waits up to timeout_ms milliseconds (kInfinite: no limit) for the event.
    [[nodiscard]] WaitResult wait(uint32_t timeout_ms);
    // True when signalled now; never consumes the signal.
    [[nodiscard]] bool is_set() const;

private:
    const Reset mode_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool signalled_;
};

// A non-recursive mutex with a timed acquire. Meets BasicLockable, so std::lock_guard and
// std::unique_lock work on it (lock() waits without limit). Built on a condition variable
// rather than std::timed_mutex, whose clock-based wait ThreadSanitizer does not follow.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() { (void)lock(kInfinite); }
    void unlock();
    // Acquires within timeout_ms milliseconds (kInfinite: no limit). The caller unlocks
    // after Signalled only.
    [[nodiscard]] WaitResult lock(uint32_t timeout_ms);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool locked_ = false;
};

// The platform's path separator.
constexpr char kPathSeparator = '/';

// Directory of the running program's executable, with its trailing separator
// ("/opt/analyzer/bin/"); nothing when the path cannot be obtained.
std::optional<std::string> executable_directory();

// Milliseconds of a monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
uint32_t tick_count();

}  // namespace rf

#endif
