// Window cache probes for the unit tests. Never installed.
#ifndef DSP_WINDOW_INTERNAL_H
#define DSP_WINDOW_INTERNAL_H

namespace dsp {

// Slot (0 ... 15) holding the usable cached window for the key, or -1.
[[nodiscard]] int window_cache_slot(int points, int id, unsigned flags, double width);
// Number of cache slots handed out since the cache was last emptied (0 ... 16).
int window_cache_used();

}  // namespace dsp

#endif
