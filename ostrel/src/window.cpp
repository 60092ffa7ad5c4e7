// Window vectors: catalogue and parametric shapes, their figures and the power-response
// width measurement.
#include "window.h"

#include <algorithm>
#include <cmath>

#include "ostrel_internal.h"

namespace ostrel {

double bessel_i0(double z)
{
    const double half = z * 0.5;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 25; ++k) {
        term *= half / k;
        sum += term * term;
    }
    return sum;
}

WindowVec::WindowVec() : DspVector(0, false) { setName("WindowVec"); }

WindowVec::~WindowVec() { delete response_; }

WindowVec *WindowVec::empty(int length)
{
    WindowVec *w = new WindowVec();
    w->reserve(length, false, false);
    return w;
}

WindowVec *WindowVec::catalogue(int length, int id, double parameter, int flags)
{
    WindowVec *w = new WindowVec();
    w->id_ = id;
    w->kind_ = kCatalogue;
    w->parameter_ = parameter;
    w->flags_ = flags;
    w->resize(length, false);
    w->fill(1.0);
    const unsigned f = static_cast<unsigned>(flags);
    int rc = w->callDsp([id, f](dsp_vector *v) { return dspi_window(v, id, f); });
    // The dsp library rotates the centre to index 0; rotate it back to N/2.
    if (rc == 0 && id != 0)
        rc = w->callDsp([](dsp_vector *v) { return dspi_swap_halves(v); });
    (void)rc;
    w->peak_ = w->maxAbsAt(nullptr);
    w->figures();
    return w;
}

WindowVec *WindowVec::parametric(int length, int kind, double parameter)
{
    WindowVec *w = new WindowVec();
    w->reshape(length, kind, parameter);
    return w;
}

// Coherent gain (the mean) and noise bandwidth N sum(w^2) / (sum w)^2; a window without
// samples (or summing to 0) has noise bandwidth 0.
void WindowVec::figures()
{
    gain_ = mean();
    const int n = std::max(points(), 0);
    const double *p = data();
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        s += p[i];
        s2 += p[i] * p[i];
    }
    enbw_ = s != 0.0 ? n * s2 / (s * s) : 0.0;
}

void WindowVec::reshape(int length, int kind, double parameter)
{
    resize(length, false);
    kind_ = kind;
    parameter_ = parameter;
    id_ = kParametricId;
    flags_ = 2;
    gain_ = enbw_ = 1.0;
    delete response_;
    response_ = nullptr;
    clearView();

    generate();

    const double largest = maxAbsAt(nullptr);
    divideScalar(largest);
    peak_ = maxAbsAt(nullptr);
    figures();
}

void WindowVec::generate()
{
    const int n = std::max(points(), 0);
    double *v = data();
    if (n == 0 || !v)
        return;
    const int d = n % 2 == 0 ? n : n - 1;
    const int h = d / 2;
    const double p = parameter_;

    if (kind_ >= kUniform && kind_ <= kSine) {
        const double dx = kTwoPi / d;
        double x = 0.0;
        for (int i = 0; i < n; ++i, x += dx) {
            double s;
            switch (kind_) {
            case kUniform:
                s = 1.0;
                break;
            // A one-sample triangle (h = 0) is its peak.
            case kTriangle:
                s = h == 0 ? 1.0 : (i <= h ? i : d - i) / static_cast<double>(h);
                break;
            case kHann:
                s = 0.5 - 0.5 * std::cos(x);
                break;
            case kHamming:
                s = 0.54 - 0.46 * std::cos(x);
                break;
            case kBlackman:
                s = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
                break;
            case kExactBlackman:
                s = (7938.0 - 9240.0 * std::cos(x) + 1430.0 * std::cos(2 * x)) *
                    5.374032674118659e-5;
                break;
            case kHannCosHigh:
                s = (0.5 - 0.5 * std::cos(x)) * (std::cos(x / 2) + 1.0);
                break;
            case kHannCosLow:
                s = (0.5 - 0.5 * std::cos(x)) * (1.0 - std::cos(x / 2));
                break;
            default:
                s = std::sin(x);
                break;
            }
            v[i] = s;
        }
        return;
    }

    const int m = n % 2 == 0 ? n / 2 : (n - 1) / 2;
    switch (kind_) {
    case kGaussian: {
        const double c = p * 1.4142136 / n;
        for (int i = 0; i < n; ++i) {
            const double f = std::fabs(i - n * 0.5) * c;
            v[i] = std::exp(-(f * f));
        }
        break;
    }
    case kKaiser: {
        const double beta = kPi * p;
        const double o = n % 2 == 0 ? 0.0 : 0.5;
        const double norm = bessel_i0(beta);
        for (int j = 0; j <= m; ++j) {
            const double e = (j + o) / (m + o);
            const double s = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - e * e))) / norm;
            v[m - j] = s;
            if (j < m)
                v[n % 2 == 0 ? m + j : m + 1 + j] = s;
        }
        break;
    }
    case kChebyKeep:
    case kChebySum:
    case kChebyZero:
        chebyshev();
        break;
    case kTaperedCosine: {
        const double q = std::isnan(p) ? 0.0 : std::min(0.5, std::max(0.0, p));
        const int c = n % 2 == 0 ? n : n - 1;
        const int dd = static_cast<int>(std::floor(c * q));
        const double e = dd < 1 ? 0.0 : kPi / dd;
        const int b1 = (c / 2 - dd) / 2;
        const int b2 = (dd + c / 2) / 2;
        const int b3 = (3 * c / 2 - dd) / 2;
        const int b4 = (dd + 3 * c / 2) / 2;
        double theta = 0.0;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            if (i < b1) {
                s = 0.0;
            } else if (i < b2) {
                s = 0.5 - 0.5 * std::cos(theta);
                theta += e;
                if (i + 1 == b2)
                    theta = 0.0;
            } else if (i < b3) {
                s = 1.0;
            } else if (i < b4) {
                s = (std::cos(theta) + 1.0) * 0.5;
                theta += e;
            }
            v[i] = s;
        }
        break;
    }
    default:
        break;
    }
}

// Dolph-Chebyshev window by frequency sampling: Chebyshev polynomial values on the unit
// circle, rotated so that zero frequency is at index 0, inverse transformed and rotated back
// so that the window's centre is at index N/2.
void WindowVec::chebyshev()
{
    const int n = points();
    const int m = n % 2 == 0 ? n / 2 : (n - 1) / 2;
    const double p = parameter_;
    const VectorMeta axis = meta();
    double *v = data();

    const double x0 = 1.0 / std::cos(p * 9.869604401089358 / (4.0 * n));
    for (int j = 0; j <= m; ++j) {
        double u = std::cos(j * kPi / n) * x0;
        if (u == 0.0)
            u = 1e-100;
        double t;
        if (std::fabs(u) >= 1.0) {
            const double r = std::sqrt(u * u - 1.0);
            t = (std::pow(u + r, n) + std::pow(u - r, n)) * 0.5;
        } else {
            t = std::cos(n * std::atan(std::sqrt(1.0 - u * u) / u));
        }
        v[m - j] = t;
        // For odd N the samples are symmetric about m, so the mirror runs up to index N - 1.
        if (j < m || (n % 2 != 0 && j > 0))
            v[m + j] = t;
    }

    const int centre = n % 2 == 0 ? n / 2 : (n + 1) / 2;
    divideScalar(v[centre]);
    double alt = 0.0;
    for (int i = 0; i < n; ++i)
        alt += i % 2 == 0 ? std::fabs(v[i]) : -std::fabs(v[i]);

    if (toComplex() != 0)
        return;
    // Zero frequency (index m) to index 0. For even N that is the half swap; for odd N the
    // half swap would move it to N - 1, so the inverse rotation is done here.
    // A transform that fails below (no storage for its tables) is not reported: the shape is
    // left as it stands.
    if (n % 2 == 0) {
        (void)swapHalves();
    } else {
        double *z = data();
        std::rotate(z, z + 2L * m, z + 2L * n);
    }
    (void)ifft();
    (void)swapHalves();
    realPart();
    v = data();
    if (!v)
        return;
    if (kind_ == kChebySum)
        v[0] = alt;
    else if (kind_ == kChebyZero)
        v[0] = 0.0;
    divideScalar(v[m]);
    meta() = axis;
}

void WindowVec::measureWidth(double level, int transformLength, double *width, double *step,
                             DspVector *shape)
{
    const double t = std::pow(10.0, -level / 10.0);
    const double st = transformLength > 0 ? static_cast<double>(points()) / transformLength : 0.0;
    if (step)
        *step = st;
    if (width)
        *width = 0.0;
    if (transformLength < 1)
        return;

    if (!response_)
        response_ = new DspVector(transformLength, true);
    DspVector &r = *response_;
    r.assign(*this);
    // A failure below is not reported: r is measured as it stands.
    (void)r.toComplex();
    (void)r.zeroPad(transformLength, 0);
    (void)r.fft();
    r.power();
    r.divideScalar(r.maxAbsAt(nullptr));

    const int n = r.points();
    const double *p = r.data();
    double w = 0.0;
    for (int i = 0; i < n; ++i) {
        if (p[i] >= t)
            continue;
        if (i > 0) {
            const double rr = (i - 1) + (p[i - 1] - t) / (p[i - 1] - p[i]);
            w = st * rr * 2.0;
        }
        break;
    }
    if (width)
        *width = w;

    if (shape) {
        if (n > 0)
            r.divideScalar(p[0]);
        const int sn = shape->points();
        if (!shape->isComplex() && transformLength >= sn) {
            shape->setView(0, sn, viewmode::kReal);
            r.setView(0, sn, viewmode::kReal);
            shape->assign(r);
            shape->setXAxis(xunit::kOther, 0.0, st);
        }
    }
}

}  // namespace ostrel
