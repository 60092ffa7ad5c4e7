// The 15-bit random source of the sequencer (0 ... 32767). The simulated signal and the noise
// fill of the bucket conversion draw from it; the application's own use of rand() neither
// disturbs it nor is disturbed by it, and its range does not depend on the C library.
#ifndef OSTREL_RANDOM15_H
#define OSTREL_RANDOM15_H

namespace ostrel {

constexpr int kRand15Max = 32767;

// Next value, 0 ... 32767. The sequence starts from seed 1, as a C runtime that was never
// seeded does, so a fresh process produces the same signals every time.
int rand15();
// Restarts the sequence from seed.
void seed_rand15(unsigned seed);

}  // namespace ostrel

#endif
