// Events, mutex, timed waits, executable directory and tick count.
#include "rf_platform.h"

#include <chrono>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace rf {

// Builds events, a timed mutex, the executable's directory and a millisecond tick on the standard
// library and Linux. Event and Mutex share one pattern: a flag guarded by a briefly held inner
// std::mutex, and a condition variable whose waiters retest that flag. The flag changes under the
// lock, and wake-ups are sent after its release.
Event::Event(Reset mode, bool initially_set) : mode_(mode), signalled_(initially_set) {}

void Event::set()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        signalled_ = true;
    }
    if (mode_ == Reset::Auto)
        cv_.notify_one();
    else
        cv_.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = false;
}

bool Event::is_set() const
{
    std::lock_guard<std::mutex> lock(m_);
    return signalled_;
}

WaitResult Event::wait(uint32_t timeout_ms)
{
    try {
        std::unique_lock<std::mutex> lock(m_);
        auto ready = [this] { return signalled_; };
        if (timeout_ms == kInfinite) {
            cv_.wait(lock, ready);
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
            return WaitResult::TimedOut;
        }
        // Still under m_, so one waiter consumes the signal and any other that wakes finds the
        // flag false and waits on.
        if (mode_ == Reset::Auto)
            signalled_ = false;
        return WaitResult::Signalled;
    } catch (const std::system_error &) {
        return WaitResult::Failed;
    }
}

// Ownership is the locked_ flag, not m_, which is released on return. A second lock by the owner
// waits like any other: lock(20) gives TimedOut.
WaitResult Mutex::lock(uint32_t timeout_ms)
{
    try {
        std::unique_lock<std::mutex> lock(m_);
        auto free = [this] { return !locked_; };
        if (timeout_ms == kInfinite)
            cv_.wait(lock, free);
        else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), free))
            return WaitResult::TimedOut;
        locked_ = true;
        return WaitResult::Signalled;
    } catch (const std::system_error &) {
        return WaitResult::Failed;
    }
}

void Mutex::unlock()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        locked_ = false;
    }
    cv_.notify_one();
}

std::optional<std::string> executable_directory()
{
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::nullopt;
        // readlink cuts silently and adds no terminator, so only a count below the buffer size
        // proves that the whole path arrived.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            size_t cut = path.rfind(kPathSeparator);
            if (cut == std::string::npos)
                return std::nullopt;
            // For "/opt/analyzer/bin/tool" the cut is 17, and the 18 characters kept include the
            // separator.
            return path.substr(0, cut + 1);
        }
        if (buf.size() >= (1u << 16))
            return std::nullopt;
        buf.resize(buf.size() * 2);  // the link may have been cut: try again larger
    }
}

uint32_t tick_count()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

}  // namespace rf
