// rf_demo: generates a complex baseband record (a carrier, a weaker spur and Gaussian noise)
// and measures it with the dsp library: statistics of the instantaneous power, the carrier
// frequency from the unwrapped phase, and the levels of carrier and spur by mixing each of
// them down to zero frequency (a software lock-in).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "dsp.h"
#include "program_info.h"

namespace {

const double kPi = 3.141592653589793;

struct Options {
    double rate = 1e6;        // sample rate, Hz
    double freq = 123456.7;   // carrier, Hz (level 0 dB)
    double spur = -210000.0;  // spur, Hz
    double spur_db = -30.0;   // spur level relative to the carrier, dB
    double snr_db = 20.0;     // carrier power over total noise power, dB
    int points = 16384;
    unsigned seed = 1;
};

void usage(FILE *to)
{
    std::fprintf(to, "usage: rf_demo [options]\n"
                     "Generates a complex baseband record (carrier + spur + Gaussian noise) and\n"
                     "measures it with the dsp library.\n"
                     "  --rate HZ      sample rate (default 1e6)\n"
                     "  --freq HZ      carrier frequency, |freq| < rate/2 (default 123456.7)\n"
                     "  --spur HZ      spur frequency (default -210000)\n"
                     "  --spur-db DB   spur level relative to the carrier (default -30)\n"
                     "  --snr DB       carrier to noise power ratio (default 20)\n"
                     "  --points N     record length, 16 ... 10000000 (default 16384)\n"
                     "  --seed N       noise seed (default 1)\n"
                     "  --help         this text\n"
                     "  --version      the version and the vector kernels in use\n");
}

bool parse_double(const char *s, double &out)
{
    char *end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(out);
}

// 0 to run, 1 after --help or --version, 2 on a bad command line.
int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 1;
        }
        if (arg == "--version") {
            rf::print_version("rf_demo");
            return 1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "rf_demo: unknown option or missing value: %s\n", argv[i]);
            return 2;
        }
        const char *val = argv[++i];
        double x = 0;
        if (!parse_double(val, x)) {
            std::fprintf(stderr, "rf_demo: %s needs a number, not '%s'\n", arg.c_str(), val);
            return 2;
        }
        if (arg == "--rate" && x > 0)
            o.rate = x;
        else if (arg == "--freq")
            o.freq = x;
        else if (arg == "--spur")
            o.spur = x;
        else if (arg == "--spur-db")
            o.spur_db = x;
        else if (arg == "--snr")
            o.snr_db = x;
        else if (arg == "--points" && x >= 16 && x <= 1e7 && x == std::floor(x))
            o.points = static_cast<int>(x);
        else if (arg == "--seed" && x >= 0 && x <= 4294967295.0 && x == std::floor(x))
            o.seed = static_cast<unsigned>(x);
        else {
            std::fprintf(stderr, "rf_demo: bad option or value: %s %s\n", arg.c_str(), val);
            return 2;
        }
    }
    if (!(std::fabs(o.freq) < o.rate / 2) || !(std::fabs(o.spur) < o.rate / 2)) {
        std::fprintf(stderr, "rf_demo: frequencies must lie within +-rate/2\n");
        return 2;
    }
    return 0;
}

// A dsp_vector released at scope end; every failing library call ends the program.
class Vector {
public:
    Vector() { dsp_init(&v_); }
    ~Vector() { dsp_destroy(&v_); }
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
    dsp_vector *operator&() { return &v_; }
    dsp_vector *operator->() { return &v_; }

private:
    dsp_vector v_;
};

void check(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "rf_demo: %s failed\n", what);
        std::exit(3);
    }
}

// n zeros of the given kind with the given spacing.
void zeros(Vector &v, int n, bool complex, double delta)
{
    v->complex = complex ? 1 : 0;
    v->delta = delta;
    check(dspi_zpad(&v, n), "dspi_zpad");
}

// The mean of a vector's samples: a dot product with a vector of ones.
std::complex<double> mean(Vector &v, Vector &ones)
{
    Vector sum;
    check(dspbs_dot(&v, &ones, &sum), "dspbs_dot");
    const double re = sum->data[0], im = sum->complex ? sum->data[1] : 0.0;
    return std::complex<double>(re, im) / static_cast<double>(v->points);
}

// Sample at fraction q (0 ... 1) of an ascending real vector.
double quantile(Vector &sorted, double q)
{
    const int i = static_cast<int>(q * (sorted->points - 1) + 0.5);
    return sorted->data[i];
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    const int rc = parse(argc, argv, o);
    if (rc != 0)
        return rc == 1 ? 0 : rc;
    const int n = o.points;
    const double dt = 1.0 / o.rate;

    // The record: carrier and spur from the library's oscillator, noise of our own.
    Vector x, ones;
    zeros(x, n, true, dt);
    zeros(ones, n, false, dt);
    check(dspi_offset(&ones, 1.0), "dspi_offset");
    const double carrier_phase = 0.3, spur_phase = 1.0;
    check(dspi_addcos(&x, DSP_ADDCOS_CEXP, o.freq, 1.0, carrier_phase), "dspi_addcos");
    check(dspi_addcos(&x, DSP_ADDCOS_CEXP, o.spur, std::pow(10.0, o.spur_db / 20.0), spur_phase),
          "dspi_addcos");
    std::mt19937 gen(o.seed);
    std::normal_distribution<double> normal(0.0, std::sqrt(std::pow(10.0, -o.snr_db / 10.0) / 2));
    for (int i = 0; i < 2 * n; ++i)
        x->data[i] += normal(gen);

    std::printf("rf_demo: %d complex samples at %.0f Hz (%.3f ms)\n", n, o.rate, 1e3 * n * dt);
    std::printf("  carrier %.1f Hz at 0 dB, spur %.1f Hz at %.1f dB, noise %.1f dB below the "
                "carrier\n\n",
                o.freq, o.spur, o.spur_db, o.snr_db);

    // Instantaneous power in dB, sorted for its distribution.
    Vector power;
    check(dspu_magsq(&x, &power), "dspu_magsq");
    const double mean_power_db = 10.0 * std::log10(mean(power, ones).real());
    check(dspi_db(&power, 10.0), "dspi_db");
    check(dspi_sort(&power), "dspi_sort");
    std::printf("%-34s min %+7.2f  median %+6.2f  99%% %+6.2f  max %+6.2f\n",
                "instantaneous power (dB)", quantile(power, 0), quantile(power, 0.5),
                quantile(power, 0.99), quantile(power, 1));
    std::printf("%-34s %+.2f dB\n", "mean power", mean_power_db);

    // Carrier frequency: the slope of the unwrapped phase. Differences over the spacing give
    // rad/s; their mean is the end-to-end slope, their median a robust per-sample figure.
    Vector phase;
    check(dsp_copy(&phase, &x), "dsp_copy");
    check(dspi_phase(&phase), "dspi_phase");
    check(dspi_unwrap(&phase), "dspi_unwrap");
    check(dspi_differ(&phase), "dspi_differ");
    check(dspi_shift(&phase, 1), "dspi_shift");  // the first difference is against 0
    check(dspi_scale(&phase, 1.0 / (2 * kPi)), "dspi_scale");
    Vector ones1;
    check(dsp_copy_at_most(&ones1, &ones, n - 1), "dsp_copy_at_most");
    const double f_mean = mean(phase, ones1).real();
    check(dspi_sort(&phase), "dspi_sort");
    std::printf("%-34s %.1f Hz (error %+.1f Hz), per-sample median %.0f Hz\n",
                "carrier frequency estimate", f_mean, f_mean - o.freq, quantile(phase, 0.5));

    // Lock-in: multiply by the conjugate of a unit phasor at each frequency and average.
    const double freqs[2] = {o.freq, o.spur};
    const double want_db[2] = {0.0, o.spur_db};
    const double want_phase[2] = {carrier_phase, spur_phase};
    for (int k = 0; k < 2; ++k) {
        Vector lo, mixed;
        zeros(lo, n, true, dt);
        check(dspi_addcos(&lo, DSP_ADDCOS_CEXP, freqs[k], 1.0, 0.0), "dspi_addcos");
        check(dspb_conj_mul(&x, &lo, &mixed), "dspb_conj_mul");
        const std::complex<double> m = mean(mixed, ones);
        char label[64];
        std::snprintf(label, sizeof label, "%s at %.1f Hz", k == 0 ? "carrier" : "spur", freqs[k]);
        std::printf("%-34s level %+7.2f dB (set %+.2f)  phase %+.3f rad (set %+.3f)\n", label,
                    20.0 * std::log10(std::abs(m)), want_db[k], std::arg(m), want_phase[k]);
    }
    return 0;
}
