// Named objects, managed vectors, the trace collector and the vector allocation registry.
#include "object.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ostrel_internal.h"

namespace ostrel {

namespace {
// Manages sample vectors whose block, metadata and reference count sit in a DspVectorStore that
// several DspVector handles can share, while a fixed table tracks the stores that obtained a
// block. A handle can carry a view (offset, length, mode) meant for one operation: takeSeq
// resolves it into a base pointer, stride and count and clears it, while whole-vector operations
// simply clear it. callDspRaw lends the record to a dsp function and afterwards brings step,
// ownership and registry back in line. A failed allocation loses the old samples, adds to a
// process-wide failure count and leaves a vector with 0 points.
int g_debug_level = 0;
}  // namespace

int debug_level() { return g_debug_level; }
void set_debug_level(int level) { g_debug_level = level; }

// ---------------------------------------------------------------------------------------------
// NamedObject
// ---------------------------------------------------------------------------------------------

NamedObject::NamedObject(const char *name, int level) : name_{}, level_(level) { setName(name); }

NamedObject::~NamedObject() = default;

void NamedObject::setName(const char *text)
{
    if (!text)
        text = "";
    // strncpy writes no terminator when the text fills the whole length, so the last byte is set
    // by hand and longer names are cut.
    std::strncpy(name_, text, kNameSize - 1);
    name_[kNameSize - 1] = '\0';
}

const char *NamedObject::indent() const { return ""; }

// A null message prints as an empty string, because passing null for %s is undefined.
void NamedObject::report(const char *message) const
{
    std::printf("%s%s %s\n", indent(), name_, message ? message : "");
}

void NamedObject::reportRaw(const char *message) const
{
    std::printf("%s%s\n", indent(), message ? message : "");
}

void NamedObject::reportPair(const char *message, const char *detail) const
{
    report(message);
    std::printf("%s    %s\n", indent(), detail ? detail : "");
}

// ---------------------------------------------------------------------------------------------
// Sample heap
// ---------------------------------------------------------------------------------------------

namespace {
// Counts requests, refused ones included.
long g_heap_calls = 0;
// While set, every request fails, which provokes the allocation failure paths without exhausting
// memory.
bool g_heap_failing = false;

double *heap_obtain(long long doubles)
{
    ++g_heap_calls;
    // The upper bound exists because the capacity is later stored in an int, rec.allocated.
    if (g_heap_failing || doubles <= 0 || doubles > INT_MAX)
        return nullptr;
    // calloc, so samples of a new vector read as 0 until they are written.
    return static_cast<double *>(std::calloc(static_cast<size_t>(doubles), sizeof(double)));
}

void heap_release(double *block) { std::free(block); }
}  // namespace

namespace heap {
long calls() { return g_heap_calls; }
void setFailing(bool failing) { g_heap_failing = failing; }
}  // namespace heap

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

namespace {
// A null store marks a free slot. The entry does not own the store, so the store has to leave
// before it is deleted.
struct RegistryEntry {
    DspVectorStore *store;
    char name[registry::kNameChars + 1];
};
RegistryEntry g_entries[registry::kEntries] = {};
// Number of slots used so far. It never falls, so the indices held by live stores stay valid when
// others leave.
int g_high_water = 0;
int g_failures = 0;

bool valid_index(int index) { return index >= 0 && index < g_high_water; }
}  // namespace

namespace registry {

// Fills the first free slot before extending the table: with 0, 1 and 2 taken and 1 released, the
// next store gets 1. A full table gives -1; the store works without an entry and tries again at
// its next allocation.
int enter(DspVectorStore *s)
{
    for (int i = 0; i < g_high_water; ++i)
        if (!g_entries[i].store) {
            g_entries[i].store = s;
            g_entries[i].name[0] = '\0';
            return i;
        }
    if (g_high_water >= kEntries)
        return -1;
    g_entries[g_high_water].store = s;
    g_entries[g_high_water].name[0] = '\0';
    return g_high_water++;
}

void leave(int index)
{
    // A store that was never registered passes -1, so the DspVector destructor needs no test of
    // its own.
    if (!valid_index(index))
        return;
    g_entries[index].store = nullptr;
    g_entries[index].name[0] = '\0';
}

void setName(int index, const char *text)
{
    if (!valid_index(index))
        return;
    // The buffer has one byte more than kNameChars for the terminator set next.
    std::strncpy(g_entries[index].name, text ? text : "", kNameChars);
    g_entries[index].name[kNameChars] = '\0';
}

const char *name(int index) { return valid_index(index) ? g_entries[index].name : ""; }

DspVectorStore *store(int index) { return valid_index(index) ? g_entries[index].store : nullptr; }

int highWater() { return g_high_water; }

int live()
{
    int n = 0;
    for (int i = 0; i < g_high_water; ++i)
        n += g_entries[i].store != nullptr;
    return n;
}

// Rounds the sum, not each vector: two blocks of 100 doubles are 0.78125 KB each, together 1.5625,
// reported as 2. Borrowed arrays have no entry and do not count.
int kilobytes()
{
    double kb = 0.0;
    for (int i = 0; i < g_high_water; ++i)
        if (g_entries[i].store && g_entries[i].store->rec.allocated > 0)
            kb += g_entries[i].store->rec.allocated * 8.0 / 1024.0;
    return static_cast<int>(kb + 0.5);
}

int failures() { return g_failures; }
void noteFailure() { ++g_failures; }

// Reads and resets in one step, so each caller sees the failures since the previous take.
int takeFailures()
{
    int n = g_failures;
    g_failures = 0;
    return n;
}

}  // namespace registry

// ---------------------------------------------------------------------------------------------
// DspVectorStore
// ---------------------------------------------------------------------------------------------

DspVectorStore::DspVectorStore()
{
    rec.delta = 1.0;
    rec.data = nullptr;
    rec.allocated = 0;
    rec.points = 0;
    rec.complex = 0;
    rec.type = 0;
}

// Replaces the block by one of need doubles, carrying over up to keep of the old ones. A need of 0
// just drops the block and succeeds. On failure the old samples are gone whatever keep was, and
// rec.points is not touched, so the caller has to set it.
bool DspVectorStore::allocate(long long need, long long keep)
{
    double *old = rec.data;
    const bool owned_old = old && !borrowed() && rec.allocated > 0;
    const long long old_capacity = old ? rec.allocated : 0;
    // With nothing to keep, the old block goes first, so the two need not fit in memory together.
    if (keep <= 0 && owned_old) {
        heap_release(old);
        old = nullptr;
    }
    double *block = need >= 1 ? heap_obtain(need) : nullptr;
    if (keep > 0 && old) {
        // The copy is limited by all three sizes: growing a block of 4 to 10 with keep = 6 moves 4
        // doubles.
        if (block)
            std::memcpy(block, old,
                        static_cast<size_t>(std::min({keep, need, old_capacity})) * sizeof(double));
        // A borrowed block is only let go of, since it belongs to the caller.
        if (owned_old)
            heap_release(old);
    }
    rec.data = block;
    rec.allocated = block ? static_cast<int>(need) : 0;
    // Type 0 marks the storage as owned, which is how a borrow ends.
    rec.type = 0;
    // Registration comes with the first block and lasts until the store is destroyed, even if the
    // block is dropped in between.
    if (block && registryIndex < 0)
        registryIndex = registry::enter(this);
    if (need >= 1 && !block) {
        registry::noteFailure();
        return false;
    }
    return true;
}

void DspVectorStore::release()
{
    // Borrowed memory is forgotten, not freed. The registry entry is left for the destructor to
    // give back.
    if (rec.data && !borrowed() && rec.allocated > 0)
        heap_release(rec.data);
    rec.data = nullptr;
    rec.allocated = 0;
    rec.type = 0;
}

// ---------------------------------------------------------------------------------------------
// DspVector: construction
// ---------------------------------------------------------------------------------------------

void DspVector::attachNew() { store_ = new DspVectorStore(); }

DspVector::DspVector(int points, bool complex) : NamedObject("DspVector", 0), store_(nullptr)
{
    attachNew();
    // A negative count gives an empty vector. If the allocation fails, points keeps the 0 set by
    // the store's constructor.
    const int n = std::max(points, 0);
    store_->rec.complex = complex ? 1 : 0;
    if (store_->allocate(DspVectorStore::needFor(n, complex), 0))
        store_->rec.points = n;
}

// With share set, both handles use one store, so samples, length, kind and metadata changed
// through one show in the other. Otherwise the new handle gets its own copy. Either way the view
// moves over: the new handle receives it and other is left without one.
DspVector::DspVector(DspVector &other, bool share) : NamedObject("DspVector", 0), store_(nullptr)
{
    if (share) {
        store_ = other.store_;
        ++store_->refs;
    } else {
        attachNew();
        const dsp_vector &o = other.store_->rec;
        store_->meta = other.store_->meta;
        store_->rec.complex = o.complex ? 1 : 0;
        const long long need = DspVectorStore::needFor(std::max(o.points, 0), o.complex != 0);
        if (store_->allocate(need, 0)) {
            store_->rec.points = std::max(o.points, 0);
            if (need > 0 && o.data)
                std::memcpy(store_->rec.data, o.data, static_cast<size_t>(need) * sizeof(double));
        }
    }
    mode_ = other.mode_;
    offset_ = other.offset_;
    viewLength_ = other.viewLength_;
    armed_ = other.armed_;
    other.clearView();
}

DspVector::DspVector(double *array, int points, bool complex, bool borrow)
    : NamedObject("DspVector", 0), store_(nullptr)
{
    attachNew();
    const int n = std::max(points, 0);
    const long long need = DspVectorStore::needFor(n, complex);
    store_->rec.complex = complex ? 1 : 0;
    // Borrowing needs an array and a size that fits in an int. Without an array the branch below
    // provides zeroed storage instead.
    if (borrow && array && need > 0 && need <= INT_MAX) {
        store_->rec.data = array;
        store_->rec.allocated = static_cast<int>(need);
        store_->rec.points = n;
        store_->rec.delta = 0.0;
        store_->rec.type = kBorrowedType;
    } else if (store_->allocate(need, 0)) {
        store_->rec.points = n;
        if (array && need > 0)
            std::memcpy(store_->rec.data, array, static_cast<size_t>(need) * sizeof(double));
    }
}

// The last handle cleans up. The registry slot has to be given back before the delete: its index
// lives in the store, and the table would otherwise keep a dangling pointer.
DspVector::~DspVector()
{
    if (--store_->refs > 0)
        return;
    store_->release();
    registry::leave(store_->registryIndex);
    delete store_;
}

// ---------------------------------------------------------------------------------------------
// The dsp boundary
// ---------------------------------------------------------------------------------------------

int DspVector::callDspRaw(DspCall fn, void *ctx)
{
    dsp_vector &r = store_->rec;
    // The step kept in the metadata is the one that counts. It is loaded for the call and read
    // back afterwards, so a dsp function that changes delta updates the axis.
    r.delta = store_->meta.xStep;
    const bool borrowed = store_->borrowed();
    double *const block = r.data;
    const int capacity = r.allocated;
    if (borrowed) {
        // In dsp's own terms a block it does not own has allocated <= 0: any growth then
        // obtains new storage and copies the samples out, leaving the caller's array alone.
        r.allocated = 0;
        r.type = 0;
    }
    const int rc = fn(&r, ctx);
    // The same block after the call means dsp worked in place, so the borrowed mark and capacity
    // return. A different block is storage dsp obtained, and it stands as owned.
    if (borrowed && r.data == block && block) {
        r.allocated = capacity;
        r.type = kBorrowedType;
    }
    if (!r.data) {
        // Having no block now is a failure if there was one before or the record still claims
        // points; an empty vector that stays empty is not counted.
        if (block || r.points > 0)
            registry::noteFailure();
        r.points = 0;
        r.allocated = 0;
        r.type = 0;
    } else if (store_->registryIndex < 0 && !store_->borrowed()) {
        // dsp obtained the first block of this store or moved the samples out of a borrowed array,
        // so the store enters the registry only now.
        store_->registryIndex = registry::enter(store_);
    }
    store_->meta.xStep = r.delta;
    return rc;
}

// Ends a borrow by copying the samples into a block of its own, so later writes no longer reach
// the caller's array. If that fails, the vector is left empty.
bool DspVector::ownStorage()
{
    if (!store_->borrowed())
        return true;
    const long long need = DspVectorStore::needFor(std::max(points(), 0), isComplex());
    if (store_->allocate(need, need))
        return true;
    store_->rec.points = 0;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Transform slots
// ---------------------------------------------------------------------------------------------

namespace {
void after_transform(VectorMeta &m)
{
    m.xStart = 0.0;
    // Time turns into spectrum and any other unit into kOther, so transforming the same vector
    // twice ends at kOther.
    m.xUnit = m.xUnit == xunit::kTime ? xunit::kSpectrum : xunit::kOther;
}
}  // namespace

int DspVector::fft()
{
    clearView();
    int rc;
    if (isComplex()) {
        rc = callDsp([](dsp_vector *v) { return dspi_dft(v, 0); });
    } else {
        // The full spectrum of N real samples has N bins: the mirror needs to know whether N
        // is odd.
        const int odd = points() % 2 != 0 ? 1 : 0;
        rc = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
        if (rc == 0)
            rc = callDsp([odd](dsp_vector *v) { return dspi_orecon(v, odd); });
    }
    after_transform(store_->meta);
    return rc;
}

int DspVector::fftPower(int start, int count, double scale, double *power)
{
    clearView();
    // A real vector is refused before dsp is called, with its samples unchanged but its view
    // already cleared.
    if (!isComplex())
        return -1;
    const int rc =
        callDsp([=](dsp_vector *v) { return dspi_dft_power(v, start, count, scale, power); });
    after_transform(store_->meta);
    return rc;
}

int DspVector::rfft(bool keepLast)
{
    clearView();
    if (isComplex())
        return 0;
    const int rc = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
    // Dropping the last bin only lowers the point count; the block keeps its size.
    if (rc == 0 && !keepLast && store_->rec.points > 0)
        --store_->rec.points;
    return rc;
}

int DspVector::ifft()
{
    clearView();
    return callDsp([](dsp_vector *v) { return dspi_dft(v, 1); });
}

// Returns 0 without transforming when run is false or the vector is real; the view is cleared
// regardless.
int DspVector::irfft(bool run)
{
    clearView();
    if (!isComplex() || !run)
        return 0;
    return callDsp([](dsp_vector *v) { return dspi_irdft(v, 0); });
}

// ---------------------------------------------------------------------------------------------
// Size, kind, view, metadata
// ---------------------------------------------------------------------------------------------

void DspVector::resize(int n, bool complex, bool force)
{
    // The old samples are not preserved in any useful sense: a new block starts at zero, and a
    // block that is large enough keeps its doubles, now read as the new kind.
    n = std::max(n, 0);
    dsp_vector &r = store_->rec;
    r.complex = complex ? 1 : 0;
    const long long need = DspVectorStore::needFor(n, complex);
    // force matters for a size of 0: it frees the block, where a plain resize would keep it for
    // reuse.
    if (r.allocated < need || (force && need == 0))
        r.points = store_->allocate(need, 0) ? n : 0;
    else
        r.points = n;
    clearView();
}

void DspVector::reserve(int n, bool complex, bool keep)
{
    dsp_vector &r = store_->rec;
    const long long need = DspVectorStore::needFor(std::max(n, 0), complex);
    if (r.allocated >= need)
        return;
    // The amount to keep follows the present kind, the new size the requested one: 100 real points
    // reserved as 200 complex carry 100 doubles into a block of 400. The kind flag itself does not
    // change.
    const long long kept =
        keep ? DspVectorStore::needFor(std::max(r.points, 0), r.complex != 0) : 0;
    if (!store_->allocate(need, kept))
        r.points = 0;
}

// The length of an armed view is returned as set; takeSeq later clips it to the samples that
// exist.
int DspVector::length() const { return armed_ ? viewLength_ : store_->rec.points; }

double *DspVector::element(int i)
{
    // Counts doubles, not complex points: without an offset, element 3 of a complex vector is the
    // imaginary part of point 1. The limit is the capacity, so an index past points can still give
    // an address. The 64-bit sum cannot overflow.
    const long long k = static_cast<long long>(viewOffset()) + i;
    if (k < 0 || k >= store_->rec.allocated || !store_->rec.data)
        return nullptr;
    return store_->rec.data + k;
}

const double *DspVector::element(int i) const { return const_cast<DspVector *>(this)->element(i); }

void DspVector::setView(int offset, int length, int mode)
{
    // An armed view stores a concrete mode, because the switch in takeSeq has no case for kWhole.
    if (mode == viewmode::kWhole)
        mode = isComplex() ? viewmode::kComplex : viewmode::kReal;
    // A negative argument gives an armed view of length 0, so the next operation touches nothing
    // rather than the whole vector.
    if (offset < 0 || length < 0)
        offset = length = 0;
    mode_ = mode;
    offset_ = offset;
    viewLength_ = length;
    armed_ = true;
}

void DspVector::clearView()
{
    mode_ = viewmode::kWhole;
    offset_ = viewLength_ = 0;
    armed_ = false;
}

void DspVector::setXAxis(int unit, double start, double step)
{
    VectorMeta &m = store_->meta;
    m.xUnit = unit;
    m.xStart = start;
    m.xStep = step;
}

void DspVector::setYAxis(int unit, double offset, double scale)
{
    VectorMeta &m = store_->meta;
    m.yUnit = unit;
    m.yOffset = offset;
    m.yScale = scale;
}

// Without a registry entry the name is dropped and -1 returned; it is not kept for a later
// registration.
int DspVector::setRegistryName(const char *text)
{
    if (store_->registryIndex < 0)
        return -1;
    registry::setName(store_->registryIndex, text);
    return store_->registryIndex;
}

// Turns the view, or the whole vector if none is armed, into a base, a stride and a count, and
// clears the view so that it serves one operation. When nothing is addressed the count is 0 and
// the base null, so a caller has to test the count before it dereferences.
DspVector::Seq DspVector::takeSeq()
{
    const dsp_vector &r = store_->rec;
    const bool cplx = r.complex != 0;
    const int points = std::max(r.points, 0);
    int mode = cplx ? viewmode::kComplex : viewmode::kReal, offset = 0, len = points;
    if (armed_) {
        mode = mode_;
        offset = offset_;
        len = viewLength_;
    }
    clearView();
    Seq s;
    s.mode = mode;
    if (!r.data)
        return s;
    long long avail = 0;
    switch (mode) {
    case viewmode::kReal:  // doubles
        s.base = r.data + offset;
        // In this mode a complex vector is seen as its interleaved doubles, and the offset counts
        // those too: 10 complex points with offset 4 leave 16 values.
        avail = (cplx ? 2LL * points : points) - offset;
        break;
    case viewmode::kComplex:
        // A complex view of a real vector falls back to a real one, and the mode reported to the
        // caller changes with it.
        if (!cplx) {
            s.base = r.data + offset;
            avail = points - offset;
            s.mode = viewmode::kReal;
        } else {
            // Offset and count are complex points here, each two doubles wide.
            s.base = r.data + 2LL * offset;
            s.stride = 2;
            s.complex = true;
            avail = points - offset;
        }
        break;
    case viewmode::kRealParts:
    case viewmode::kImagParts:
        if (cplx) {
            // Real parts sit at even positions and imaginary parts at odd ones. On a real vector
            // this view addresses nothing and ends with a count of 0.
            s.base = r.data + 2LL * offset + (mode == viewmode::kImagParts ? 1 : 0);
            s.stride = 2;
            avail = points - offset;
        }
        break;
    default:
        break;
    }
    // Clips the view to the samples present: offset 8 with length 5 on 10 real points gives 2, and
    // an offset past the end gives 0.
    s.n = static_cast<int>(std::max(0LL, std::min<long long>(len, avail)));
    if (s.n == 0)
        s.base = nullptr;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Data movement
// ---------------------------------------------------------------------------------------------

namespace {
// Copies n strided values, safe when the two ranges overlap in one block.
void copy_strided(double *dst, int ds, const double *src, int ss, int n)
{
    if (ds == 1 && ss == 1) {
        std::memmove(dst, src, static_cast<size_t>(n) * sizeof(double));
        return;
    }
    // The direction follows the order of the pointers so that, for equal strides, an overlapping
    // value is read before a write reaches it.
    if (dst <= src)
        for (int i = 0; i < n; ++i)
            dst[static_cast<long>(i) * ds] = src[static_cast<long>(i) * ss];
    else
        for (int i = n - 1; i >= 0; --i)
            dst[static_cast<long>(i) * ds] = src[static_cast<long>(i) * ss];
}
}  // namespace

void DspVector::assign(DspVector &src)
{
    if (&src == this)
        return;
    const bool src_view = src.armed_;
    const int src_mode = src.armed_ ? src.mode_ : viewmode::kWhole;
    const int src_offset = src.armed_ ? src.offset_ : 0;
    // Without a view the destination takes over size, kind and metadata. With one, it keeps them
    // and only the addressed samples change.
    if (!armed_) {
        const bool kind = src_view ? src_mode != viewmode::kReal : src.isComplex();
        const VectorMeta m = src.store_->meta;
        const int n = src.length();
        if (store_ == src.store_ && !src_view)
            return;  // the same storage: already a copy of itself
        resize(n, kind, false);
        store_->meta = m;
        // The axis start moves with the view: start 0, step 0.5 and offset 4 give 2.0.
        if (src_view)
            store_->meta.xStart = m.xStart + src_offset * m.xStep;
    }
    Seq s = src.takeSeq();
    Seq d = takeSeq();
    const int n = std::min(s.n, d.n);
    if (n <= 0)
        return;
    // Equal modes copy directly, and a real source may also fill just the real or imaginary parts;
    // other pairings copy nothing. memmove is needed because both handles may share one store.
    if (s.mode == d.mode) {
        if (s.complex)
            std::memmove(d.base, s.base, static_cast<size_t>(n) * 2 * sizeof(double));
        else
            copy_strided(d.base, d.stride, s.base, s.stride, n);
    } else if (s.mode == viewmode::kReal &&
               (d.mode == viewmode::kRealParts || d.mode == viewmode::kImagParts)) {
        copy_strided(d.base, d.stride, s.base, s.stride, n);
    }
}

void DspVector::setFrom(const double *array)
{
    if (!array)
        return;
    Seq d = takeSeq();
    // The view decides how much of the array is read: two doubles per point when complex, one
    // otherwise.
    if (d.complex)
        std::memcpy(d.base, array, static_cast<size_t>(d.n) * 2 * sizeof(double));
    else
        for (int i = 0; i < d.n; ++i)
            d.base[static_cast<long>(i) * d.stride] = array[i];
}

void DspVector::fill(double value)
{
    Seq d = takeSeq();
    // In a complex vector the value goes into both parts, unlike addScalar, which changes the real
    // part alone.
    if (d.complex)
        std::fill(d.base, d.base + 2L * d.n, value);
    else
        for (int i = 0; i < d.n; ++i)
            d.base[static_cast<long>(i) * d.stride] = value;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------------

namespace {

// d[i] op= s[i] over the common prefix: whole interleaved blocks when both are complex,
// element by element through the strides otherwise (a real side stands for one part).
template <class S, class Op>
void combine(const S &d, const S &s, Op op)
{
    const int n = std::min(s.n, d.n);
    if (d.complex && s.complex) {
        for (long i = 0; i < 2L * n; ++i)
            d.base[i] = op(d.base[i], s.base[i]);
    } else {
        for (int i = 0; i < n; ++i) {
            double &x = d.base[static_cast<long>(i) * d.stride];
            // Adding a real vector to a complex one changes only the real parts, because the
            // stride of 2 steps over the imaginary ones.
            x = op(x, s.base[static_cast<long>(i) * s.stride]);
        }
    }
}

}  // namespace

void DspVector::add(DspVector &other)
{
    Seq s = other.takeSeq();
    Seq d = takeSeq();
    combine(d, s, [](double a, double b) { return a + b; });
}

void DspVector::subtract(DspVector &other)
{
    Seq s = other.takeSeq();
    Seq d = takeSeq();
    combine(d, s, [](double a, double b) { return a - b; });
}

void DspVector::addScalar(double x)
{
    Seq d = takeSeq();
    // Adding a real number leaves the imaginary parts as they are.
    if (d.complex)
        for (int i = 0; i < d.n; ++i)
            d.base[2L * i] += x;
    else
        for (int i = 0; i < d.n; ++i)
            d.base[static_cast<long>(i) * d.stride] += x;
}

void DspVector::scale(double x)
{
    Seq d = takeSeq();
    if (d.complex) {
        double *p = d.base;
        for (long i = 0; i < 2L * d.n; ++i)
            p[i] *= x;
    } else {
        for (int i = 0; i < d.n; ++i)
            d.base[static_cast<long>(i) * d.stride] *= x;
    }
}

void DspVector::divideScalar(double x)
{
    // A divisor of 0 leaves the samples unchanged instead of filling them with infinities. The
    // view is still used up, as it would be by a real division.
    if (x == 0.0 || x == 1.0) {
        clearView();
        return;
    }
    scale(1.0 / x);
}

int DspVector::multiply(DspVector &other)
{
    int rc = 0;
    // A whole real vector becomes complex first so that it can hold the product. A view cannot
    // change the kind of its vector; there only the real parts of a complex operand are used.
    if (!isComplex() && other.isComplex() && !armed_ && &other != this)
        rc = toComplex();
    Seq s = other.takeSeq();
    Seq d = takeSeq();
    const int n = std::min(s.n, d.n);
    if (n <= 0)
        return rc;
    double *dp = d.base;
    const double *sp = s.base;
    if (d.complex && s.complex) {
        for (long i = 0; i < n; ++i) {
            // All four parts are read before any is written, since both operands may be the same
            // samples. (1 + 2i)(3 + 4i) gives 3 - 8 = -5 and 4 + 6 = 10.
            const double a = dp[2 * i], b = dp[2 * i + 1];
            const double c = sp[2 * i], e = sp[2 * i + 1];
            dp[2 * i] = a * c - b * e;
            dp[2 * i + 1] = a * e + b * c;
        }
    } else if (d.complex) {
        // The operand is real or a single part of a complex vector, so one factor scales both
        // parts of each point.
        if (s.stride == 1) {
            for (long i = 0; i < n; ++i) {
                dp[2 * i] *= sp[i];
                dp[2 * i + 1] *= sp[i];
            }
        } else {
            for (long i = 0; i < n; ++i) {
                const double w = sp[i * s.stride];
                dp[2 * i] *= w;
                dp[2 * i + 1] *= w;
            }
        }
    } else {
        // real x real, or a real view times the real parts of a complex operand
        for (long i = 0; i < n; ++i)
            dp[i * d.stride] *= sp[i * s.stride];
    }
    return rc;
}

int DspVector::divide(DspVector &other)
{
    const bool my_view = armed_;
    int rc = 0;
    if (!isComplex() && other.isComplex() && !my_view && &other != this)
        rc = toComplex();
    if (rc != 0)
        return rc;
    Seq s = other.takeSeq();
    Seq d = takeSeq();
    // dspb_div works on whole records: express both views as records over the same samples.
    // Views of the real or imaginary parts of a complex vector have no such form.
    auto whole = [](int mode) { return mode == viewmode::kReal || mode == viewmode::kComplex; };
    if (!whole(d.mode) || !whole(s.mode))
        return -1;
    if (!d.complex && s.complex)
        return -1;  // a real view cannot take a complex quotient
    const int n = std::min(s.n, d.n);
    if (n <= 0)
        return 0;
    // Temporary records describe just the addressed samples, with the capacity set to exactly what
    // n points take.
    dsp_vector a;
    a.delta = store_->meta.xStep;
    a.data = d.base;
    a.points = n;
    a.complex = d.complex ? 1 : 0;
    a.allocated = static_cast<int>(DspVectorStore::needFor(n, d.complex));
    a.type = 0;
    dsp_vector b = a;
    b.delta = other.store_->meta.xStep;
    b.data = s.base;
    b.complex = s.complex ? 1 : 0;
    b.allocated = static_cast<int>(DspVectorStore::needFor(n, s.complex));
    // The result has the operands' kinds and length, so no storage is obtained.
    rc = dspb_div(&a, &b, &a);
    // The step of the quotient comes back in the temporary record and is stored in both places to
    // keep them equal.
    store_->meta.xStep = a.delta;
    store_->rec.delta = a.delta;
    return rc;
}

int DspVector::toComplex()
{
    clearView();
    if (isComplex())
        return 0;
    return callDsp([](dsp_vector *v) { return dspi_rtoc(v); });
}

void DspVector::realPart()
{
    clearView();
    dsp_vector &r = store_->rec;
    // Packing in place works in ascending order because the write position i never passes the read
    // position 2 * i.
    if (r.complex && r.data)
        for (long i = 0; i < r.points; ++i)
            r.data[i] = r.data[2 * i];
    r.complex = 0;
}

void DspVector::conjugate()
{
    clearView();
    dsp_vector &r = store_->rec;
    if (!r.complex || !r.data)
        return;
    for (long i = 0; i < r.points; ++i)
        r.data[2 * i + 1] = -r.data[2 * i + 1];
}

void DspVector::magnitude()
{
    clearView();
    dsp_vector &r = store_->rec;
    // A real vector is left as it is, negative samples included.
    if (!r.complex)
        return;
    double *p = r.data;
    if (p)
        for (long i = 0; i < r.points; ++i) {
            // Both parts are copied first: at i = 0 the target p[0] is also the source of the real
            // part. For 3 + 4i the result is 5.
            const double re = p[2 * i], im = p[2 * i + 1];
            p[i] = std::sqrt(re * re + im * im);
        }
    r.complex = 0;
}

void DspVector::power()
{
    clearView();
    dsp_vector &r = store_->rec;
    double *p = r.data;
    if (p) {
        if (r.complex) {
            for (long i = 0; i < r.points; ++i) {
                const double re = p[2 * i], im = p[2 * i + 1];
                p[i] = re * re + im * im;
            }
        } else {
            for (long i = 0; i < r.points; ++i)
                p[i] = p[i] * p[i];
        }
    }
    r.complex = 0;
    // The scale is squared along with the samples, so 0.5 becomes 0.25; squareRoot undoes this.
    store_->meta.yScale *= store_->meta.yScale;
}

void DspVector::squareRoot()
{
    // Complex vectors are not supported here: samples and scale stay unchanged and only the view
    // is cleared.
    if (isComplex()) {
        clearView();
        return;
    }
    Seq d = takeSeq();
    for (int i = 0; i < d.n; ++i) {
        double &x = d.base[static_cast<long>(i) * d.stride];
        x = std::sqrt(x);
    }
    store_->meta.yScale = std::sqrt(store_->meta.yScale);
}

// Replaces each value by factor * log(value) / log(base) + offset and returns the largest result,
// or -DBL_MAX when nothing was addressed. The two parts of a complex point are converted
// separately.
double DspVector::toDecibels(double factor, double base, double offset, double floor)
{
    Seq d = takeSeq();
    const long n = d.complex ? 2L * d.n : d.n;
    const long stride = d.complex ? 1 : d.stride;
    const double ln_base = std::log(base);
    double largest = -DBL_MAX;
    double *p = d.base;
    for (long i = 0; i < n; ++i) {
        double &x = p[i * stride];
        // The floor applies before the logarithm, so zero and negative samples become a finite
        // level as long as floor is positive: factor 10, base 10 and floor 1e-10 give -100 plus
        // the offset.
        const double v = factor * std::log(std::max(x, floor)) / ln_base + offset;
        x = v;
        largest = std::max(largest, v);
    }
    return largest;
}

void DspVector::fromDecibels(double factor, double base)
{
    // A factor of 0 is taken as 1 to avoid a division by zero. With factor 20 and base 10, a level
    // of -20 returns to 0.1; any offset added by toDecibels is not removed.
    const double f = factor == 0.0 ? 1.0 : factor;
    Seq d = takeSeq();
    const long n = d.complex ? 2L * d.n : d.n;
    const long stride = d.complex ? 1 : d.stride;
    double *p = d.base;
    for (long i = 0; i < n; ++i) {
        double &x = p[i * stride];
        x = std::pow(base, x / f);
    }
}

int DspVector::mix(double frequency)
{
    // The conversion also clears the view, so mixing always covers the whole vector.
    const int rc = toComplex();
    dsp_vector &r = store_->rec;
    if (rc != 0 || !r.data)
        return rc;
    double *p = r.data;
    for (long i = 0; i < r.points; ++i) {
        // The phase comes from the index rather than a running sum, so rounding errors do not
        // build up. The frequency is in cycles per sample: 0.25 turns sample 1 by a quarter, from
        // 1 + 0i to 0 + 1i.
        const double phi = static_cast<double>(i) * frequency * kTwoPi;
        const double c = std::cos(phi), s = std::sin(phi);
        const double re = p[2 * i], im = p[2 * i + 1];
        p[2 * i] = re * c - im * s;
        p[2 * i + 1] = re * s + im * c;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------------------

void DspVector::minMax(double *min, double *max)
{
    Seq d = takeSeq();
    const long n = d.complex ? 2L * d.n : d.n;
    const long stride = d.complex ? 1 : d.stride;
    // With nothing to compare, both outputs stay unwritten, so the caller has to preset them.
    if (n <= 0)
        return;
    double lo = d.base[0], hi = d.base[0];
    for (long i = 1; i < n; ++i) {
        const double x = d.base[i * stride];
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

namespace {
// Index of the best element by a strict comparison (the first one on ties), -1 when empty.
template <class Key, class Better>
[[nodiscard]] int best_index(const double *base, int n, long stride, Key key, Better better,
                             double *value)
{
    // The value is set here as well, so callers can return it without testing for an empty
    // sequence.
    if (n <= 0) {
        *value = 0.0;
        return -1;
    }
    int at = 0;
    double v = key(base);
    for (int i = 1; i < n; ++i) {
        const double k = key(base + i * stride);
        if (better(k, v)) {
            v = k;
            at = i;
        }
    }
    *value = v;
    return at;
}
}  // namespace

double DspVector::maxAt(int *index)
{
    Seq d = takeSeq();
    double v;
    // A complex vector has stride 2, so only its real parts compete. The index counts points from
    // the start of the view, not of the vector.
    const int at = best_index(
        d.base, d.n, d.stride, [](const double *p) { return *p; },
        [](double a, double b) { return a > b; }, &v);
    if (index)
        *index = at;
    return v;
}

double DspVector::minAt(int *index)
{
    Seq d = takeSeq();
    double v;
    const int at = best_index(
        d.base, d.n, d.stride, [](const double *p) { return *p; },
        [](double a, double b) { return a < b; }, &v);
    if (index)
        *index = at;
    return v;
}

double DspVector::maxAbsAt(int *index)
{
    Seq d = takeSeq();
    double v;
    int at;
    // The key reads both parts of a point, so 3 + 4i counts as 5; the stride of 2 moves from point
    // to point.
    if (d.complex)
        at = best_index(
            d.base, d.n, 2, [](const double *p) { return std::sqrt(p[0] * p[0] + p[1] * p[1]); },
            [](double a, double b) { return a > b; }, &v);
    else
        at = best_index(
            d.base, d.n, d.stride, [](const double *p) { return std::fabs(*p); },
            [](double a, double b) { return a > b; }, &v);
    if (index)
        *index = at;
    return v;
}

double DspVector::mean()
{
    Seq d = takeSeq();
    // Both parts of a complex point enter the average as separate values: the single point 1 + 3i
    // gives 2.
    const long n = d.complex ? 2L * d.n : d.n;
    const long stride = d.complex ? 1 : d.stride;
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (long i = 0; i < n; ++i)
        sum += d.base[i * stride];
    return sum / static_cast<double>(n);
}

// ---------------------------------------------------------------------------------------------
// Reordering and length changes
// ---------------------------------------------------------------------------------------------

int DspVector::swapHalves()
{
    clearView();
    const int rc = callDsp([](dsp_vector *v) { return dspi_swap_halves(v); });
    VectorMeta &m = store_->meta;
    const int half = std::max(points(), 0) / 2;
    // Toggles the axis between starting at 0 and having its origin in the middle: 8 points with
    // step 0.5 move from 0 to -2, and any nonzero start returns to 0.
    m.xStart = m.xStart == 0.0 ? -(half * m.xStep) : 0.0;
    return rc;
}

int DspVector::zeroPad(int n, int mode)
{
    clearView();
    dsp_vector &r = store_->rec;
    const int old = std::max(r.points, 0);
    // Padding never shortens: a size at or below the present one returns 0 without change.
    if (n <= old)
        return 0;
    if (mode == 2)
        return callDsp([n](dsp_vector *v) { return dspi_zpad(v, n); });
    if (mode != 0)
        return 0;
    reserve(n, r.complex != 0, true);
    // reserve returns no status, so the capacity is compared again to detect a failed allocation.
    if (r.allocated < DspVectorStore::needFor(n, r.complex != 0)) {
        r.points = 0;
        return -1;
    }
    const long w = r.complex ? 2 : 1;
    // An odd surplus puts the extra zero at the back: going from 5 to 8 points adds 1 in front and
    // 2 behind.
    const long front = (n - old) / 2;
    double *p = r.data;
    // Moved before the front is cleared, which would otherwise overwrite samples still to be
    // moved; the ranges can overlap, hence memmove.
    std::memmove(p + front * w, p, static_cast<size_t>(old * w) * sizeof(double));
    std::fill(p, p + front * w, 0.0);
    std::fill(p + (front + old) * w, p + static_cast<long>(n) * w, 0.0);
    r.points = n;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// ProgressVector
// ---------------------------------------------------------------------------------------------

ProgressVector::ProgressVector(int points, bool complex) : DspVector(points, complex)
{
    setName("ProgressVector");
}

// last_ is the index of the newest sample and read_ the next one to hand out, so 4 and 2 leave
// three: 2, 3 and 4.
int ProgressVector::pending() const { return std::max(0, last_ - read_ + 1); }

int ProgressVector::append(DspVector &src)
{
    // Measured before the view is cleared, so an armed view can cap how far the vector fills.
    const int room = std::max(0, length() - last_ - 1);
    clearView();
    Seq s = takeSeqOf(src);
    const bool mine_complex = isComplex();
    const bool both_real = !mine_complex && !s.complex;
    const int count = std::min(s.n, std::min(room, std::max(points(), 0) - last_ - 1));
    double *p = data();
    const bool test_upper = !(lower_ == 0.0 && upper_ == 0.0);
    for (int i = 0; i < count; ++i) {
        const long at = last_ + 1 + i;
        const double *e = s.base + static_cast<long>(i) * s.stride;
        if (both_real) {
            double v = *e;
            // The negated comparison also turns NaN into 0. With both limits 0 the upper test is
            // off, yet negative samples still become 0.
            if ((test_upper && v > upper_) || !(v >= lower_))
                v = 0.0;
            p[at] = v;
        } else if (mine_complex) {
            // Limits apply only between real vectors. A real source gets a zero imaginary part
            // here.
            p[2 * at] = e[0];
            p[2 * at + 1] = s.complex ? e[1] : 0.0;
        } else {
            p[at] = e[0];
        }
    }
    last_ += std::max(count, 0);
    // 1 means that real samples were all taken. A complex operand or a cut for lack of room gives
    // 0, although samples may have been stored.
    return both_real && count == s.n ? 1 : 0;
}

int ProgressVector::readNew(float *floats)
{
    if (!floats)
        return 0;
    // Clipped to the present length, in case the vector has become shorter since the samples were
    // appended.
    const int last = std::min(last_, std::max(points(), 0) - 1);
    const double *p = data();
    int count = 0;
    // Samples go to their own index in floats, not to its start, so the buffer has to span the
    // vector up to last and earlier entries stay untouched.
    for (int i = read_; i <= last; ++i, ++count)
        floats[i] = static_cast<float>(isComplex() ? p[2L * i] : p[i]);
    // Moves past last_ even when the copy was clipped, so pending() falls to 0.
    read_ = std::max(read_, last_ + 1);
    return count;
}

}  // namespace ostrel

// ---------------------------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------------------------

extern "C" int dumpDspVectorAllocInfo(void)
{
    return ostrel::guarded(0, [] { return ostrel::registry::kilobytes(); });
}
