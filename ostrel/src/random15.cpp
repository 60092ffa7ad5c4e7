// A linear congruential generator with the classic multiplier 214013 and increment 2531011,
// handing out bits 16 ... 30 of the state: values 0 ... 32767.
#include "random15.h"

namespace {
unsigned g_state = 1u;
}  // namespace

namespace ostrel {

int rand15()
{
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7fffu);
}

void seed_rand15(unsigned seed) { g_state = seed; }

}  // namespace ostrel
