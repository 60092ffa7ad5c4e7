// Table caches of the Fourier transforms. Plans, split tables and the work vector share the
// twiddle slot; the chirp-z slot, the bit-reversal lists and the DCT slot have their own.
#include "transform_tables.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "dsp_internal.h"

namespace dsp {
namespace fft {
namespace {

constexpr int kFixedEnd = 0x12345678;
constexpr long double kHalfPiL = 1.570796326794896619231321691639751442L;

// ---- Lists of cached blocks ------------------------------------------------------------------
// A list is a vector whose storage holds the dsp_vector records of its blocks; each block
// begins with its header (a Plan, or the length of a split table). Searched linearly.

static_assert(sizeof(dsp_vector) == 4 * sizeof(double), "a record takes four doubles");

struct BlockList {
    dsp_vector records;
    int count;
};

BlockList g_plans = {{1.0, nullptr, 0, 0, 0, 0}, 0};
BlockList g_splits = {{1.0, nullptr, 0, 0, 0, 0}, 0};
dsp_vector g_work = {1.0, nullptr, 0, 0, 0, 0};

dsp_vector *records(BlockList &l) { return reinterpret_cast<dsp_vector *>(l.records.data); }

void release_list(BlockList &l)
{
    for (int i = 0; i < l.count; ++i)
        dsp_destroy(&records(l)[i]);
    dsp_destroy(&l.records);
    l.count = 0;
}

// The last plan and split table handed out: repeated transforms of one length find them at once.
const Plan *g_last_plan = nullptr;
double *g_last_split = nullptr;  // the block's storage, which never moves

int release_tables()
{
    g_last_plan = nullptr;
    g_last_split = nullptr;
    release_list(g_plans);
    release_list(g_splits);
    dsp_destroy(&g_work);
    return 0;
}

// Appends block to the list; false (block not taken) when the list cannot grow.
[[nodiscard]] bool append(BlockList &l, const dsp_vector &block)
{
    const int need = 4 * (l.count + 1);
    if (need > l.records.allocated) {
        const int old = l.records.points;
        l.records.points = need < 64 ? 64 : 2 * need;
        if (dsp_realloc(&l.records, old, 0) != 0) {
            l.count = 0;  // the records are lost with the storage: nothing is listed
            return false;
        }
    }
    std::memcpy(&records(l)[l.count], &block, sizeof block);
    ++l.count;
    l.records.points = 4 * l.count;
    return true;
}

// A block of doubles whose payload starts 64-byte aligned after a header of head bytes;
// false when it cannot be obtained.
[[nodiscard]] bool new_block(dsp_vector *b, size_t head, long long payload)
{
    dsp_init(b);
    const long long doubles = static_cast<long long>((head + 7) / 8) + 8 + payload;
    if (doubles > INT_MAX)
        return false;
    b->points = static_cast<int>(doubles);
    return dsp_alloc(b) == 0;
}

double *payload(double *block, size_t head)
{
    // block is 8-byte aligned, so the skip to the next line keeps whole doubles.
    const size_t at = reinterpret_cast<std::uintptr_t>(block) % 64 + head;
    return block + (head + (64 - at % 64) % 64) / sizeof(double);
}

// ---- Bit-reversal lists --------------------------------------------------------------------

struct BitrevTables {
    dsp_vector pairs;
    dsp_vector fixed;
};
BitrevTables g_bitrev[kMaxLog2 + 1];

int release_bitrev()
{
    for (BitrevTables &b : g_bitrev) {
        dsp_destroy(&b.pairs);
        dsp_destroy(&b.fixed);
    }
    return 0;
}

int *ints_of(dsp_vector *v) { return reinterpret_cast<int *>(v->data); }

[[nodiscard]] bool alloc_ints(dsp_vector *v, long long count)
{
    dsp_init(v);
    v->points = static_cast<int>((count + 1) / 2);
    return dsp_alloc(v) == 0;
}

unsigned reverse_bits(unsigned x, int bits)
{
    unsigned r = 0;
    for (int b = 0; b < bits; ++b, x >>= 1)
        r = (r << 1) | (x & 1u);
    return r;
}

// ---- Chirp-z slot -----------------------------------------------------------------------------

struct ChirpSlot {
    dsp_vector chirp;   // n points
    dsp_vector kernel;  // m points
    Chirp view;
    int n;  // 0: nothing valid cached
    int inverse;
};
ChirpSlot g_chirp = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, {}, 0, 0};

int release_chirp()
{
    dsp_destroy(&g_chirp.chirp);
    dsp_destroy(&g_chirp.kernel);
    g_chirp.n = 0;
    g_chirp.inverse = 0;
    return 0;
}

void conj_all(double *d, long long n)
{
    for (long long i = 0; i < n; ++i)
        d[2 * i + 1] = -d[2 * i + 1];
}

// ---- DCT slot -------------------------------------------------------------------------------

DctSlot g_dct = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, 0};

int release_dct()
{
    dsp_destroy(&g_dct.cosines);
    dsp_destroy(&g_dct.work);
    g_dct.n = 0;
    return 0;
}

// ---- Plans ------------------------------------------------------------------------------------

// The power-of-two passes of 2^a points, first pass first, as measured fastest (with data 16
// bytes off a 32-byte boundary) on an x86-64 with AVX2: radix 8 where the strides of a pass
// reach past the L1 cache's ways, a large radix where they do not.
constexpr int kPow2Plans[17][6] = {
    {},
    {2},
    {4},
    {8},
    {16},
    {4, 8},
    {8, 8},
    {8, 16},
    {4, 4, 16},
    {8, 8, 8},
    {8, 8, 16},
    {8, 8, 32},
    {8, 8, 8, 8},
    {8, 8, 8, 16},
    {8, 8, 8, 32},
    {8, 16, 8, 32},
    {8, 8, 8, 8, 16},
};

int pow2_radices(int a, int *r)
{
    int count = 0;
    if (a < 17) {
        for (int q : kPow2Plans[a])
            if (q != 0)
                r[count++] = q;
        return count;
    }
    // Longer: radix 8, and 16 or 32 last for the remainder.
    const int last = a % 3 == 0 ? 8 : a % 3 == 1 ? 16 : 32;
    for (int left = a - (last == 8 ? 3 : last == 16 ? 4 : 5); left > 0; left -= 3)
        r[count++] = 8;
    r[count++] = last;
    return count;
}

// The most of count streams stride bytes apart that fall into one set of a 64-set L1 cache of
// 64-byte lines (48 KiB, 12 ways).
int streams_per_set(long long stride, int count)
{
    int per[64] = {};
    int most = 0;
    for (int m = 0; m < count; ++m) {
        const int set = static_cast<int>((m * stride / 64) % 64);
        if (++per[set] > most)
            most = per[set];
    }
    return most;
}

// Whether long double carries more digits than double (it does not on 32-bit ARM).
constexpr bool kExtended =
    std::numeric_limits<long double>::digits > std::numeric_limits<double>::digits;

// cos and sin of (pi / 2) r / n, 0 <= r <= n / 2, within about half a unit in the last place of
// a double: in long double where it is wider, else from the angle carried in two doubles.
void quarter_cos_sin(long long r, long long n, long double *c, long double *s)
{
    if (kExtended) {
        const long double phi =
            kHalfPiL * static_cast<long double>(r) / static_cast<long double>(n);
        *c = std::cos(phi);
        *s = std::sin(phi);
        return;
    }
    const double rd = static_cast<double>(r), nd = static_cast<double>(n);
    const double a = rd / nd, e = std::fma(-a, nd, rd) / nd;           // a + e = r / n
    const double ph = 1.5707963267948966, pl = 6.123233995736766e-17;  // pi / 2 = ph + pl
    const double hi = ph * a, lo = std::fma(ph, a, -hi) + (pl * a + ph * e);
    const double phi = hi + lo, dphi = lo - (phi - hi);
    const double sp = std::sin(phi), cp = std::cos(phi);
    *s = sp + cp * dphi;
    *c = cp - sp * dphi;
}

}  // namespace

void unit_root(long long q, long long n, double *c, double *s)
{
    q %= n;
    if (q < 0)
        q += n;
    // 4q / n = quadrant + r / n: the angle is (quadrant + r / n) quarter turns.
    const long long quadrant = 4 * q / n, r = 4 * q % n;
    const bool low = 2 * r <= n;
    long double cc, ss;
    quarter_cos_sin(low ? r : n - r, n, &cc, &ss);
    if (!low) {
        const long double t = cc;
        cc = ss;
        ss = t;
    }
    // e^(j theta) = j^quadrant (cc + j ss); the root is its conjugate.
    long double re, im;
    switch (quadrant) {
    case 0:
        re = cc, im = ss;
        break;
    case 1:
        re = -ss, im = cc;
        break;
    case 2:
        re = -cc, im = -ss;
        break;
    default:
        re = ss, im = -cc;
        break;
    }
    *c = static_cast<double>(re);
    *s = static_cast<double>(-im);
}

bool smooth(long long n)
{
    if (n < 1)
        return false;
    for (long long p : {2, 3, 5, 7, 11, 13})
        while (n % p == 0)
            n /= p;
    return n == 1;
}

int plan_radices(int n, int radices[kMaxPasses])
{
    if (!smooth(n))
        return 0;
    int count = 0;
    int m = n, twos = 0;
    while (m % 2 == 0) {
        m /= 2;
        ++twos;
    }
    // Odd radices first: the passes of a power-of-two factor then keep even ido and l1.
    for (int p : {13, 11, 7, 5, 3})
        while (m % p == 0) {
            radices[count++] = p;
            m /= p;
        }
    return count + pow2_radices(twos, radices + count);
}

namespace {

// Doubles of the twiddle streams of a pass (both pairings).
long long pass_doubles(int r, long long ido)
{
    if (ido <= 1)
        return 0;
    const long long even = 4LL * (r - 1) * ((ido + 1) / 2);
    return ido % 2 == 0 ? 2 * even : even;
}

// The n-th roots e^(-2 pi j q / n), q < n, at w (2n doubles), each within a unit in the last
// place: the first octant by a long-double rotation re-seeded every 64 steps (its drift stays
// far below a double's rounding there, where no value is near 0 but the sines growing from 0,
// whose error grows with them), the rest by exact symmetries where the length has them and
// directly (unit_root) where it does not.
void fill_roots(double *w, long long n)
{
    const long long octant = n / 8;
    const long double step = 4 * kHalfPiL / static_cast<long double>(n);
    const long double cd = std::cos(step), sd = std::sin(step);
    long double c = 1, s = 0;
    for (long long q = 0; q <= octant && q < n; ++q) {
        if (q % 64 == 0 || !kExtended) {
            unit_root(q, n, w + 2 * q, w + 2 * q + 1);
            const long double a = step * static_cast<long double>(q);
            c = std::cos(a);
            s = std::sin(a);
        } else {
            const long double cn = c * cd - s * sd;
            s = s * cd + c * sd;
            c = cn;
            w[2 * q] = static_cast<double>(c);
            w[2 * q + 1] = static_cast<double>(-s);
        }
    }
    auto set = [w](long long q, double re, double im) {
        w[2 * q] = re;
        w[2 * q + 1] = im;
    };
    if (n % 4 == 0) {
        for (long long q = octant + 1; q < n / 4; ++q)  // the mirror at n/8: (c, s) -> (-s, -c)
            set(q, -w[2 * (n / 4 - q) + 1], -w[2 * (n / 4 - q)]);
        for (long long q = n / 4; q < n / 2; ++q)  // q + n/4: times -j
            set(q, w[2 * (q - n / 4) + 1], -w[2 * (q - n / 4)]);
    } else if (n % 2 == 0) {
        for (long long q = octant + 1; 4 * q < n; ++q)
            unit_root(q, n, w + 2 * q, w + 2 * q + 1);
        for (long long q = (n + 3) / 4; q < n / 2; ++q)  // the mirror at n/4: (c, s) -> (-c, s)
            set(q, -w[2 * (n / 2 - q)], w[2 * (n / 2 - q) + 1]);
    } else {
        for (long long q = octant + 1; 2 * q < n; ++q)
            unit_root(q, n, w + 2 * q, w + 2 * q + 1);
        for (long long q = (n + 1) / 2; q < n; ++q)  // conjugates
            set(q, w[2 * (n - q)], -w[2 * (n - q) + 1]);
        return;
    }
    for (long long q = n / 2; q < n; ++q)  // q + n/2: negated
        set(q, -w[2 * (q - n / 2)], -w[2 * (q - n / 2) + 1]);
}

// The pairs (first, first + 1), (first + 2, first + 3) ... of i < ido, as fft::Pass describes;
// roots holds the n-th roots and n = l1 r ido.
double *fill_pairs(double *t, int r, long long ido, long long l1, long long first,
                   const double *roots)
{
    for (long long i0 = first; i0 < ido; i0 += 2)
        for (int m = 1; m < r; ++m)
            for (int lane = 0; lane < 2; ++lane, t += 2) {
                const long long i = i0 + lane;
                const double *w = roots + 2 * (m * i * l1);  // m i < r ido
                t[0] = i < ido ? w[0] : 0.0;
                t[1] = i < ido ? w[1] : 0.0;
            }
    return t;
}

}  // namespace

const Plan *plan(int n)
{
    if (g_last_plan != nullptr && g_last_plan->n == n)
        return g_last_plan;
    for (int i = 0; i < g_plans.count; ++i) {
        const Plan *p = reinterpret_cast<const Plan *>(records(g_plans)[i].data);
        if (p->n == n)
            return g_last_plan = p;
    }
    int radices[kMaxPasses];
    const int np = plan_radices(n, radices);
    if (np == 0 && n != 1)
        return nullptr;
    Plan head{};
    head.n = n;
    head.passes = np;
    head.work = n + 4;  // room to start at the alignment of the data
    long long doubles = 0, l1 = 1;
    for (int q = 0; q < np; ++q) {
        const int r = radices[q];
        const long long ido = n / (l1 * r);
        // The strided side of a pass, its outputs n / r apart (and its inputs for l1 = 1), goes
        // whole lines at a time when more than 4 of its streams share a set of the L1 cache;
        // from 2048 points such passes also fetch their lines 8 points ahead (measured).
        const int wide = streams_per_set(16LL * n / r, r) > 4 ? 1 : 0;
        const int prefetch = wide && n >= 2048 && r <= 16 ? 8 : 0;
        const long long odd =
            ido % 2 == 0 && ido > 1 ? doubles + pass_doubles(r, ido) / 2 : doubles;
        head.pass[q] = {r,  static_cast<int>(l1), static_cast<int>(ido), wide, prefetch, doubles,
                        odd};
        doubles += pass_doubles(r, ido);
        l1 *= r;
    }
    dsp_vector block, roots;
    dsp_init(&roots);
    roots.points = n;
    roots.complex = 1;
    if (dsp_alloc(&roots) != 0)
        return nullptr;
    if (!new_block(&block, sizeof(Plan), doubles + 1)) {
        dsp_destroy(&roots);
        return nullptr;
    }
    fill_roots(roots.data, n);
    double *tw = payload(block.data, sizeof(Plan));
    for (int q = 0; q < np; ++q) {
        const Pass &ps = head.pass[q];
        if (ps.ido == 1)
            continue;
        fill_pairs(tw + ps.tw, ps.radix, ps.ido, ps.l1, 0, roots.data);
        if (ps.ido % 2 == 0)
            fill_pairs(tw + ps.tw_odd, ps.radix, ps.ido, ps.l1, 1, roots.data);
    }
    dsp_destroy(&roots);
    tw[doubles] = 0.0;
    head.tw = tw;
    Plan *p = new (block.data) Plan(head);
    register_cache(CacheSlot::Twiddles, release_tables);
    if (!append(g_plans, block)) {
        dsp_destroy(&block);
        return nullptr;
    }
    return g_last_plan = p;
}

const double *split(int n_real)
{
    if (g_last_split != nullptr && *reinterpret_cast<const int *>(g_last_split) == n_real)
        return payload(g_last_split, sizeof(int));
    for (int i = 0; i < g_splits.count; ++i) {
        dsp_vector &b = records(g_splits)[i];
        if (*reinterpret_cast<const int *>(b.data) == n_real) {
            g_last_split = b.data;
            return payload(b.data, sizeof(int));
        }
    }
    const int h = n_real / 2;
    const long long entries = h / 2 + 3;
    dsp_vector block;
    if (!new_block(&block, sizeof(int), 2 * entries))
        return nullptr;
    *reinterpret_cast<int *>(block.data) = n_real;
    double *r = payload(block.data, sizeof(int));
    // r_k = -j w^k with w = e^(-2 pi j / N): (c, s) -> (s, -c).
    for (long long k = 0; k < entries; ++k) {
        double c = 0.0, s = 0.0;
        if (k <= h / 2)
            unit_root(k, n_real, &c, &s);
        r[2 * k] = k <= h / 2 ? s : 0.0;
        r[2 * k + 1] = k <= h / 2 ? -c : 0.0;
    }
    register_cache(CacheSlot::Twiddles, release_tables);
    if (!append(g_splits, block)) {
        dsp_destroy(&block);
        return nullptr;
    }
    return r;
}

double *work(long long points)
{
    const long long need = points + 4;  // complex points, with room for the alignment
    if (need > INT_MAX)
        return nullptr;
    if (g_work.points < need) {
        register_cache(CacheSlot::Twiddles, release_tables);
        g_work.points = static_cast<int>(need);
        g_work.complex = 1;
        if (dsp_alloc(&g_work) != 0) {
            g_work.points = 0;
            return nullptr;
        }
    }
    return payload(g_work.data, 0);
}

long long chirp_length(int n)
{
    const long long need = 2LL * n - 2 > 1 ? 2LL * n - 2 : 1;
    long long best = 0;
    for (long long f : {1, 3, 5}) {
        long long m = f;
        while (m < need)
            m *= 2;
        if (best == 0 || m < best)
            best = m;
    }
    return best > (1LL << kMaxLog2) ? 0 : best;
}

const Chirp *chirp(int n, bool inverse)
{
    ChirpSlot &c = g_chirp;
    const int inv = inverse ? 1 : 0;
    if (c.n == n && c.inverse == inv)
        return &c.view;
    const long long m = chirp_length(n);
    const Plan *pm = m > 0 ? plan(static_cast<int>(m)) : nullptr;
    double *w = pm != nullptr ? work(pm->work) : nullptr;
    if (w == nullptr)
        return nullptr;
    register_cache(CacheSlot::Chirp, release_chirp);
    if (c.n == n) {
        // Only the direction changed: conj(chirp), and K'[l] = conj(K[m - l]).
        conj_all(c.chirp.data, n);
        double *k = c.kernel.data;
        conj_all(k, m);
        for (long long lo = 1, hi = m - 1; lo < hi; ++lo, --hi)
            for (int part = 0; part < 2; ++part) {
                const double t = k[2 * lo + part];
                k[2 * lo + part] = k[2 * hi + part];
                k[2 * hi + part] = t;
            }
        c.inverse = inv;
        return &c.view;
    }
    c.n = 0;                 // invalid until complete
    c.chirp.points = n + 1;  // the kernels read a double past the last value they use
    c.chirp.complex = 1;
    c.kernel.points = static_cast<int>(m) + 1;
    c.kernel.complex = 1;
    if (dsp_alloc(&c.chirp) != 0 || dsp_alloc(&c.kernel) != 0)
        return nullptr;
    double *ch = c.chirp.data, *k = c.kernel.data;
    const long long two_n = 2LL * n;
    for (long long i = 0, q = 0; i < n; ++i) {
        if (i > 0)
            q = (q + 2 * i - 1) % two_n;  // i^2 mod 2n
        unit_root(q, two_n, ch + 2 * i, ch + 2 * i + 1);
        if (inverse)
            ch[2 * i + 1] = -ch[2 * i + 1];
    }
    std::memset(k, 0, static_cast<size_t>(2 * m + 2) * sizeof(double));
    ch[2LL * n] = ch[2LL * n + 1] = 0.0;
    k[0] = 1.0;
    for (long long i = 1; i < n; ++i) {
        k[2 * i] = k[2 * (m - i)] = ch[2 * i];
        k[2 * i + 1] = k[2 * (m - i) + 1] = -ch[2 * i + 1];
    }
    DSP_KERNELS(fft_kernels).dft(pm, k, w, 0, 1.0 / static_cast<double>(m));
    c.view = {ch, k, m};
    c.n = n;
    c.inverse = inv;
    return &c.view;
}

bool bitrev_tables(int m, bool with_fixed, const int **pairs, const int **fixed)
{
    BitrevTables &b = g_bitrev[m];
    const int c = m / 2;
    const long long L = 1LL << c;
    const bool odd = (m & 1) != 0;
    if (b.pairs.points == 0) {
        const long long count = (odd ? 2 : 1) * L * (L - 1) / 2;
        dsp_vector t;
        if (!alloc_ints(&t, 2 * count + 1))
            return false;
        int *p = ints_of(&t);
        for (long long h = 0; h < L; ++h) {
            const long long rh = reverse_bits(static_cast<unsigned>(h), c);
            for (long long j = h + 1; j < L; ++j) {
                const long long rj = reverse_bits(static_cast<unsigned>(j), c);
                if (!odd) {
                    *p++ = static_cast<int>(h * L + rj);
                    *p++ = static_cast<int>(j * L + rh);
                } else {
                    const long long a = h * 2 * L + rj, bb = j * 2 * L + rh;
                    *p++ = static_cast<int>(a);
                    *p++ = static_cast<int>(bb);
                    *p++ = static_cast<int>(a + L);
                    *p++ = static_cast<int>(bb + L);
                }
            }
        }
        *p = 0;
        b.pairs = t;
        register_cache(CacheSlot::BitReversal, release_bitrev);
    }
    if (with_fixed && b.fixed.points == 0) {
        dsp_vector t;
        if (!alloc_ints(&t, (odd ? 2 : 1) * L + 1))
            return false;
        int *p = ints_of(&t);
        for (long long j = 0; j < L; ++j) {
            const long long rj = reverse_bits(static_cast<unsigned>(j), c);
            if (!odd) {
                *p++ = static_cast<int>(j + rj * L);
            } else {
                *p++ = static_cast<int>(j + rj * 2 * L);
                *p++ = static_cast<int>(j + rj * 2 * L + L);
            }
        }
        *p = kFixedEnd;
        b.fixed = t;
        register_cache(CacheSlot::BitReversal, release_bitrev);
    }
    *pairs = ints_of(&b.pairs);
    if (fixed)
        *fixed = with_fixed ? ints_of(&b.fixed) : nullptr;
    return true;
}

void permute(dsp_vector *v, const int *pairs, const int *fixed, bool scale, double s)
{
    double *d = v->data;
    const long long w = v->complex ? 2 : 1;
    for (const int *p = pairs; p[0] != 0; p += 2)
        for (long long part = 0; part < w; ++part) {
            double &a = d[w * p[0] + part], &b = d[w * p[1] + part];
            const double t = a;
            a = scale ? b * s : b;
            b = scale ? t * s : t;
        }
    if (scale)
        for (const int *f = fixed; *f != kFixedEnd; ++f)
            for (long long part = 0; part < w; ++part)
                d[w * *f + part] *= s;
}

DctSlot *dct(int n)
{
    DctSlot &s = g_dct;
    register_cache(CacheSlot::DctTables, release_dct);
    if (s.n != n) {
        s.n = 0;
        const int count = (n - 1) / 2;
        s.cosines.points = count;
        s.cosines.complex = 1;
        if (dsp_alloc(&s.cosines) != 0)
            return nullptr;
        for (int k = 1; k <= count; ++k) {
            const double a = kPi * k / (2.0 * n);
            s.cosines.data[2 * (k - 1)] = std::cos(a);
            s.cosines.data[2 * (k - 1) + 1] = std::sin(a);
        }
    }
    // The work vector gets room for the complex spectrum of n points up front.
    s.work.points = n;
    s.work.complex = 1;
    if (dsp_alloc(&s.work) != 0) {
        s.n = 0;
        return nullptr;
    }
    s.n = n;
    return &s;
}

}  // namespace fft
}  // namespace dsp
