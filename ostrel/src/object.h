// Named objects and managed vectors: the debug identity every sequencer object carries, the
// reference-counted sample storage around one dsp_vector record, the vector handle with its
// one-shot view, the trace collector and the process-wide allocation registry.
#ifndef OSTREL_OBJECT_H
#define OSTREL_OBJECT_H

#include <cstddef>
#include <type_traits>

#include "dsp.h"

namespace ostrel {

// Process-wide debug level (setDebugLevelSA stores it; no operation reports on its own).
int debug_level();
void set_debug_level(int level);

// ---------------------------------------------------------------------------------------------
// NamedObject: a 16-character name (NUL included, truncated to fit) and a debug level.
// ---------------------------------------------------------------------------------------------
class NamedObject {
public:
    static constexpr int kNameSize = 16;

    explicit NamedObject(const char *name, int level = 0);
    virtual ~NamedObject();
    NamedObject(const NamedObject &) = delete;
    NamedObject &operator=(const NamedObject &) = delete;

    virtual void setName(const char *text);
    // Text put in front of every report line; "" for every class of the system.
    virtual const char *indent() const;
    // "%s%s %s\n": indent, name, message.
    virtual void report(const char *message) const;
    // "%s%s\n": indent, message.
    virtual void reportRaw(const char *message) const;
    // report(message), then "%s    %s\n" with indent and detail.
    virtual void reportPair(const char *message, const char *detail) const;

    const char *name() const { return name_; }
    int level() const { return level_; }

private:
    char name_[kNameSize];
    int level_;
};

// ---------------------------------------------------------------------------------------------
// Storage: one dsp_vector record with axis and unit metadata, shared by reference count.
// ---------------------------------------------------------------------------------------------

// Units of the x axis (VectorMeta::xUnit). A transform turns a time record into its spectrum
// and anything else into kOther.
namespace xunit {
enum XUnit : int {
    kTime = 0,      // a time record
    kSpectrum = 1,  // the spectrum of a time record
    kOther = 10,    // anything else
};
}  // namespace xunit

// Value units (VectorMeta::yUnit) of bins and corrections.
namespace yunit {
enum YUnit : int {
    kLinearAmplitude = 0,
    kDecibels = 1,
    kCorrectionDb = 2,
    kLinearPower = 3,
    kAmplitudeRatio = 6,
    kPowerRatio = 7,
    kUnspecified = 15,
};
}  // namespace yunit

// Axis and unit description, copied as one whole when a vector takes over another's.
struct VectorMeta {
    int xUnit = xunit::kOther;
    double xStart = 0.0;  // axis value of element 0
    double xStep = 1.0;   // axis step; the authoritative copy of the record's delta
    int yUnit = yunit::kUnspecified;
    double yOffset = 0.0;
    double yScale = 1.0;  // gain bookkeeping, divided out once by the processing chain
    double aux[4] = {1.0, 0.0, 0.0, 51.0};  // carried along unchanged
    int valuesPerSample = 0;                // 1 real, 2 complex sample records
};

// The type word of a record whose data is borrowed from the caller.
constexpr unsigned kBorrowedType = static_cast<unsigned>(-12345);

struct DspVectorStore {
    dsp_vector rec;
    VectorMeta meta;
    int refs = 1;
    int registryIndex = -1;  // entry in the allocation registry, -1 when not registered

    DspVectorStore();
    bool borrowed() const { return rec.type == kBorrowedType; }
    // Doubles the record needs for n points of the given kind (no overflow: long long).
    static long long needFor(long long n, bool complex) { return complex ? 2 * n : n; }
    // Obtains storage for need doubles, zero-filled. keep > 0 copies that many doubles of the
    // old contents. A borrowed block is never released. On failure the record is empty and
    // the failure is counted. Returns false on failure.
    [[nodiscard]] bool allocate(long long need, long long keep);
    // Releases an owned block (never a borrowed one); the record becomes empty.
    void release();
};

// ---------------------------------------------------------------------------------------------
// Allocation registry: 200 entries of (storage, 12-character name), a high-water count and a
// counter of failed allocations.
// ---------------------------------------------------------------------------------------------
namespace registry {
constexpr int kEntries = 200;
constexpr int kNameChars = 12;

// Registers a storage in the first empty entry (or a new one while fewer than 200 exist).
// Returns the entry index, or -1 when the registry is full.
[[nodiscard]] int enter(DspVectorStore *store);
// Empties an entry (pointer null, name "") for reuse.
void leave(int index);
// Copies at most 12 characters of text into the entry's name.
void setName(int index, const char *text);
const char *name(int index);
DspVectorStore *store(int index);
// Entries ever used (high-water mark) and entries in use now.
int highWater();
int live();
// Registered storage in kilobytes: sum of allocated x 8 / 1024, plus 0.5, truncated.
int kilobytes();
// Failed allocations since the counter was last cleared.
int failures();
void noteFailure();
// Reads and clears the failure counter.
int takeFailures();
}  // namespace registry

// Sample storage comes from the C heap (calloc/free, the heap that the dsp library's realloc
// grows). Tests count its calls and make it fail through this seam.
namespace heap {
long calls();                   // calls that obtained or tried to obtain a block
void setFailing(bool failing);  // every further request fails while set
}  // namespace heap

// ---------------------------------------------------------------------------------------------
// DspVector: a handle on shared storage, with a one-shot view.
// ---------------------------------------------------------------------------------------------

// What a view selects.
namespace viewmode {
enum Mode : int {
    kWhole = 0,      // the whole vector: becomes kReal or kComplex when set
    kReal = 1,       // real elements (every double of a complex vector)
    kComplex = 2,    // complex elements
    kRealParts = 3,  // the real parts of a complex vector
    kImagParts = 4,  // the imaginary parts of a complex vector
};
}  // namespace viewmode

class DspVector : public NamedObject {
public:
    explicit DspVector(int points = 0, bool complex = false);
    // share: refer to other's storage; otherwise a copy of its samples and metadata. The view
    // is copied, and other's armed view is consumed.
    DspVector(DspVector &other, bool share);
    // borrow: use the caller's array directly (never freed, never grown in place); otherwise
    // a copy of it. A null array gives new zero-filled storage of that size and kind.
    DspVector(double *array, int points, bool complex, bool borrow);
    ~DspVector() override;

    // Transform slots. Each consumes an armed view and keeps xStep and delta in step.
    // Each returns 0, or -1 when the dsp call or the storage failed.
    [[nodiscard]] virtual int fft();
    [[nodiscard]] virtual int rfft(bool keepLast);
    [[nodiscard]] virtual int ifft();
    [[nodiscard]] virtual int irfft(bool run);
    // The forward transform of a complex vector (as fft()) that keeps only the power of count
    // bins from bin start on, wrapping past the last: power[i] = |X[(start + i) mod N]|^2 *
    // scale (dspi_dft_power). The samples are left as the transform's work. -1 for a real
    // vector or when dsp fails.
    [[nodiscard]] int fftPower(int start, int count, double scale, double *power);

    // Size and kind
    void resize(int n, bool complex, bool force = false);
    void setLength(int n) { resize(n, isComplex(), false); }
    void reserve(int n, bool complex, bool keep);
    int length() const;
    int points() const { return store_->rec.points; }
    bool isComplex() const { return store_->rec.complex != 0; }
    int allocated() const { return store_->rec.allocated; }
    bool isBorrowed() const { return store_->borrowed(); }
    double *element(int i);
    const double *element(int i) const;
    double *data() { return store_->rec.data; }
    const double *data() const { return store_->rec.data; }
    void setView(int offset, int length, int mode);
    void clearView();
    bool hasView() const { return armed_; }
    int viewMode() const { return armed_ ? mode_ : viewmode::kWhole; }
    int viewOffset() const { return armed_ ? offset_ : 0; }

    // Metadata
    VectorMeta &meta() { return store_->meta; }
    const VectorMeta &meta() const { return store_->meta; }
    void setXAxis(int unit, double start, double step);
    void setYAxis(int unit, double offset, double scale);
    double xStep() const { return store_->meta.xStep; }
    double xValue(int i) const { return i * store_->meta.xStep + store_->meta.xStart; }
    int setRegistryName(const char *text);
    int registryIndex() const { return store_->registryIndex; }
    bool sharesStorageWith(const DspVector &o) const { return store_ == o.store_; }

    // Data movement
    void assign(DspVector &src);
    void setFrom(const double *array);
    void fill(double value);

    // Arithmetic over the views; the count is the smaller length.
    void add(DspVector &other);
    void subtract(DspVector &other);
    void addScalar(double x);
    void subtractScalar(double x) { addScalar(-x); }
    void scale(double x);
    void divideScalar(double x);
    [[nodiscard]] int multiply(DspVector &other);
    [[nodiscard]] int divide(DspVector &other);
    [[nodiscard]] int toComplex();
    void realPart();
    void conjugate();
    void magnitude();
    void power();
    void squareRoot();
    double toDecibels(double factor, double base, double offset, double floor);
    void fromDecibels(double factor, double base);
    [[nodiscard]] int mix(double frequency);

    // Statistics
    void minMax(double *min, double *max);
    double maxAt(int *index);
    double minAt(int *index);
    double maxAbsAt(int *index);
    double mean();

    // Reordering and length changes
    [[nodiscard]] int swapHalves();
    [[nodiscard]] int zeroPad(int n, int mode);

protected:
    // An element sequence: n elements from base, stride doubles apart; complex elements have
    // their imaginary part at base[stride * i + 1].
    struct Seq {
        double *base = nullptr;
        int n = 0;
        int stride = 1;
        bool complex = false;
        int mode = viewmode::kReal;
    };
    // The elements selected by the armed view (or the whole vector); consumes the view.
    Seq takeSeq();
    static Seq takeSeqOf(DspVector &v) { return v.takeSeq(); }
    // Runs a dsp call on the record with delta synchronised and the borrowed block protected:
    // dsp sees a borrowed block as its own borrowed form, so growth copies it out.
    template <class F>
    [[nodiscard]] int callDsp(F &&f)
    {
        return callDspRaw(
            [](dsp_vector *v, void *ctx) {
                return (*static_cast<std::remove_reference_t<F> *>(ctx))(v);
            },
            &f);
    }
    using DspCall = int (*)(dsp_vector *v, void *ctx);
    [[nodiscard]] int callDspRaw(DspCall fn, void *ctx);
    // Gives a borrowed vector storage of its own, keeping its samples.
    [[nodiscard]] bool ownStorage();

    DspVectorStore *store_;

private:
    void attachNew();
    int mode_ = viewmode::kWhole;
    int offset_ = 0;
    int viewLength_ = 0;
    bool armed_ = false;
};

// ---------------------------------------------------------------------------------------------
// ProgressVector: collects the finished trace.
// ---------------------------------------------------------------------------------------------
class ProgressVector : public DspVector {
public:
    ProgressVector(int points, bool complex);

    void reset()
    {
        last_ = -1;
        read_ = 0;
    }
    int filled() const { return last_ + 1; }
    int pending() const;
    void setLimits(double lower, double upper)
    {
        lower_ = lower;
        upper_ = upper;
    }
    double lowerLimit() const { return lower_; }
    double upperLimit() const { return upper_; }
    int lastIndex() const { return last_; }
    int readIndex() const { return read_; }
    // Appends src's elements after the last index, as many as fit. Real values outside the
    // limits are stored as 0.0. Returns 1 when both are real and everything fitted, else 0.
    int append(DspVector &src);
    // Copies the elements from the read index to the last index into floats at the same
    // indices, advances the read index past them and returns their count.
    int readNew(float *floats);

private:
    int last_ = -1;
    int read_ = 0;
    double lower_ = 0.0;
    double upper_ = 0.0;
};

}  // namespace ostrel

#endif
