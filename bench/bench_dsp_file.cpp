// Vector files: the text and binary reader and the text writer, side by side with the plain C
// stdio loops an application would otherwise write (fprintf "%.16g", fscanf "%lg", fread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp.h"

namespace {

// Times reading and writing one vector of 65536 reals as text and as binary, each library call
// against a stdio loop over the same values. The first use of data() builds the vector and renders
// it through the library's own writer into two strings. The read cases parse those strings through
// fmemopen and the write cases print to /dev/null, so no disk takes part. Each case counts kPoints
// items per iteration, which makes the rates comparable.
constexpr int kPoints = 65536;

struct Data {
    dsp_vector v;
    std::string text, binary;
    Data()
    {
        dsp_init(&v);
        v.points = kPoints;
        dsp_alloc(&v);
        // The sine plus a small ramp gives values with long fractions, so the text form has to
        // carry many digits per number; only sample 0 is exactly 0.
        for (int i = 0; i < kPoints; ++i)
            v.data[i] = std::sin(0.001 * i) * 1234.5678 + 1e-3 * i;
        text = render(DSPF_TEXT);
        binary = render(DSPF_BINARY);
    }
    std::string render(unsigned form)
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        dspf_fwrite2(&v, f, form);
        // open_memstream brings buf and len up to date on a flush or close, so the string is taken
        // only after fclose. The buffer is malloc'd and belongs to the caller, hence the free once
        // it is copied.
        std::fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
};

Data &data()
{
    static Data d;
    return d;
}

FILE *null_stream()
{
    static FILE *f = std::fopen("/dev/null", "w");
    return f;
}

void BM_TextWrite_dsp(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dspf_fwrite_ascii(&data().v, null_stream()));
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_TextWrite_fprintf(benchmark::State &state)
{
    const double *x = data().v.data;
    for (auto _ : state)
        for (int i = 0; i < kPoints; ++i)
            std::fprintf(null_stream(), "%.16g\n", x[i]);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_TextRead_dsp(benchmark::State &state)
{
    std::string &t = data().text;
    dsp_vector v;
    dsp_init(&v);
    for (auto _ : state) {
        FILE *f = fmemopen(&t[0], t.size(), "r");
        benchmark::DoNotOptimize(dspf_fread(&v, f));
        std::fclose(f);
    }
    dsp_destroy(&v);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The naive reader: fscanf into storage sized from the header's count.
void BM_TextRead_fscanf(benchmark::State &state)
{
    std::string &t = data().text;
    // The values begin on the line after the one with "#DSP delta". The header is cut off first
    // because %lg cannot match a '#': fscanf would fail there without advancing.
    const size_t body = t.find("#DSP delta");
    std::string values = t.substr(t.find('\n', body) + 1);
    std::vector<double> x(kPoints);
    for (auto _ : state) {
        FILE *f = fmemopen(&values[0], values.size(), "r");
        for (int i = 0; i < kPoints; ++i)
            benchmark::DoNotOptimize(std::fscanf(f, "%lg", &x[static_cast<size_t>(i)]));
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_BinaryRead_dsp(benchmark::State &state)
{
    std::string &b = data().binary;
    dsp_vector v;
    dsp_init(&v);
    for (auto _ : state) {
        FILE *f = fmemopen(&b[0], b.size(), "rb");
        benchmark::DoNotOptimize(dspf_fread(&v, f));
        std::fclose(f);
    }
    dsp_destroy(&v);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The naive reader: one fread of the declared count into storage allocated up front.
void BM_BinaryRead_fread(benchmark::State &state)
{
    std::string &b = data().binary;
    for (auto _ : state) {
        FILE *f = fmemopen(&b[0], b.size(), "rb");
        // Steps over the 24 bytes ahead of the samples, the width of three doubles. Without this
        // read x would start three places early and miss the last three samples.
        char head[24];
        benchmark::DoNotOptimize(std::fread(head, 1, sizeof head, f));
        std::vector<double> x(kPoints);
        benchmark::DoNotOptimize(std::fread(x.data(), sizeof(double), x.size(), f));
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// A fresh vector each time: the reader's growth from nothing, against the up-front allocation.
void BM_BinaryReadFresh_dsp(benchmark::State &state)
{
    std::string &b = data().binary;
    for (auto _ : state) {
        dsp_vector v;
        dsp_init(&v);
        FILE *f = fmemopen(&b[0], b.size(), "rb");
        benchmark::DoNotOptimize(dspf_fread(&v, f));
        std::fclose(f);
        dsp_destroy(&v);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(BM_TextWrite_dsp);
BENCHMARK(BM_TextWrite_fprintf);
BENCHMARK(BM_TextRead_dsp);
BENCHMARK(BM_TextRead_fscanf);
BENCHMARK(BM_BinaryRead_dsp);
BENCHMARK(BM_BinaryReadFresh_dsp);
BENCHMARK(BM_BinaryRead_fread);
BENCHMARK_MAIN();
