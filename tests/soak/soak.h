// Soak programs: what the process holds on the heap and in memory, and the check that a long
// run left it flat.
#ifndef RF_SOAK_H
#define RF_SOAK_H

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count (declared here: g++ installs no sanitizer headers).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace soak {

// Bytes allocated and not yet freed (the sanitizer's allocator keeps its own count).
inline long long heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
#endif
}

// Resident set size in bytes (0 when it cannot be read).
inline long long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

// The figures at one moment of the run.
struct Mark {
    long long heap = heap_in_use();
    long long rss = resident_bytes();
};

// Compares the end of a run with its baseline (taken after the warm-up): the heap in use may
// grow by at most heap_limit bytes. The resident size is reported, and checked against
// rss_limit only without a sanitizer (whose quarantine keeps freed memory resident).
inline bool flat(const char *what, const Mark &base, const Mark &end, long long heap_limit,
                 long long rss_limit)
{
    const long long heap = end.heap - base.heap, rss = end.rss - base.rss;
    bool ok = heap <= heap_limit;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ok = ok && rss <= rss_limit;
#else
    (void)rss_limit;
#endif
    std::printf("%s: heap in use %lld -> %lld bytes (%+lld, limit %+lld), resident %lld -> %lld "
                "KB (%+lld)%s\n",
                what, base.heap, end.heap, heap, heap_limit, base.rss / 1024, end.rss / 1024,
                rss / 1024, ok ? "" : "  NOT FLAT");
    return ok;
}

}  // namespace soak

#endif
