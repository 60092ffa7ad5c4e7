// rfsweep's parsers and formatters: frequencies, ranges, the command line, IF response files,
// the span split, the number formatting of the rows and the live view's address.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "live.h"
#include "options.h"
#include "output.h"
#include "sweep.h"
#include "synth.h"
#include "units.h"

using namespace rfsweep;

// Runs tables of accepted and refused text through the parsers, and compares the splitter, the
// formatters and the signal generator with values worked out by hand. Accepted rows check the
// parsed value; refused rows check the return value and, where there is a message, a fragment of
// it. No sweep is run: the row layouts are fed a Sweep filled in by the test. The failing row's
// text is streamed into most checks, since a loop alone would not tell which row failed.
TEST(Frequency, SuffixesAndRefusals)
{
    // Suffixes work in either case, so 88m is 88 MHz and not millihertz. An exponent may come
    // before a suffix: 1.5e3k is 1500 times 1000.
    const struct {
        const char *text;
        double hz;
    } good[] = {{"100.3M", 100.3e6}, {"10k", 1e4},     {"10K", 1e4},  {"2.4G", 2.4e9},
                {"2.4GHz", 2.4e9},   {"88m", 88e6},    {"1e6", 1e6},  {"5", 5.0},
                {".5k", 500.0},      {"+5k", 5e3},     {"-5k", -5e3}, {"100Hz", 100.0},
                {"0", 0.0},          {"1.5e3k", 1.5e6}};
    for (const auto &c : good) {
        // No row expects -1, so a parser that returned true without storing a value would be
        // caught.
        double hz = -1.0;
        EXPECT_TRUE(parseFrequency(c.text, &hz)) << c.text;
        EXPECT_DOUBLE_EQ(hz, c.hz) << c.text;
    }
    // These cover an empty number, a wrong first character, hexadecimal, a value beyond the range
    // of double (1e999), and text left over after the number or its suffix, as in 1MM and 1M5.
    for (const char *text : {"", "M", "k10", "1x", "nan", "inf", "-inf", "0x10", "1e999", "1MM",
                             "1 M", "1M5", "1Mhzz", "--5", "1,5"}) {
        // A refusal must leave the caller's value alone, so 42 has to survive.
        double hz = 42.0;
        EXPECT_FALSE(parseFrequency(text, &hz)) << text;
        EXPECT_EQ(hz, 42.0) << text;
    }
    // The value is divided by the largest unit that does not exceed it, here 1e3, 1e6 and none.
    EXPECT_EQ(formatScaled(225e3), "225k");
    EXPECT_EQ(formatScaled(100.3e6), "100.3M");
    EXPECT_EQ(formatScaled(12.0), "12");
}

TEST(Frequency, RangesAndTones)
{
    double a = 0.0, b = 0.0;
    EXPECT_TRUE(parseRange("88M:108M", &a, &b));
    EXPECT_EQ(a, 88e6);
    EXPECT_EQ(b, 108e6);
    // A range is exactly two frequencies: one, three, or an empty side is refused.
    for (const char *text : {"88M", "88M:108M:1k", ":108M", "88M:", "a:b"})
        EXPECT_FALSE(parseRange(text, &a, &b)) << text;
    Tone t;
    EXPECT_TRUE(parseTone("100.3M:-20.5", &t));
    EXPECT_EQ(t.hz, 100.3e6);
    EXPECT_EQ(t.db, -20.5);
    // The level is a plain number of dB, so the k that a frequency may carry is refused there.
    for (const char *text : {"100.3M", "100M:-20k", "100M:", ":-20"})
        EXPECT_FALSE(parseTone(text, &t)) << text;
}

namespace {

Parsed parse(std::vector<const char *> args, Options *o, std::string *error)
{
    // The parser expects the program's name first, as in argv. args is a copy, so the insertion
    // does not reach the caller.
    args.insert(args.begin(), "rfsweep");
    return parseCommandLine(static_cast<int>(args.size()), args.data(), o, error);
}

}  // namespace

TEST(CommandLine, SettingsAndDefaults)
{
    Options o;
    std::string error;
    // ASSERT rather than EXPECT, because the fields mean nothing after a failed parse. Both --name
    // value and --name=value are used.
    ASSERT_EQ(parse({"-f", "95M:105M", "--rbw=10k", "--detector", "normal", "--average-scale", "2",
                     "--averages", "3", "--source", "sim", "--tone", "99M:-30"},
                    &o, &error),
              Parsed::Run)
        << error;
    EXPECT_EQ(o.start, 95e6);
    EXPECT_EQ(o.stop, 105e6);
    EXPECT_EQ(o.rbw, 1e4);
    // The name normal is stored as its code, the last of the five.
    EXPECT_EQ(o.detector, 4);
    EXPECT_EQ(o.averageScale, 2);
    EXPECT_EQ(o.dwell, 3);  // as --averages
    EXPECT_EQ(o.sweeps, 1);
    EXPECT_EQ(o.output, "-");
    ASSERT_EQ(o.tones.size(), 1u);

    // The same Options object is parsed into again. It held one sweep and output "-", so these two
    // checks also show that the earlier values do not linger.
    ASSERT_EQ(parse({"--center", "100M", "--span", "2M", "--serve", "0"}, &o, &error), Parsed::Run);
    EXPECT_EQ(o.sweeps, 0);  // until interrupted
    EXPECT_EQ(o.output, "");
    // With a time limit the sweep count is 0, so the default of one sweep does not end the run
    // first.
    ASSERT_EQ(parse({"-f", "1M:2M", "--time", "1.5"}, &o, &error), Parsed::Run);
    EXPECT_EQ(o.sweeps, 0);
    EXPECT_EQ(o.seconds, 1.5);
    // A raw capture takes its centre with -f.
    EXPECT_EQ(parse({"--source", "file:x.cf32", "--center", "100M", "-f", "99M:101M"}, &o, &error),
              Parsed::Run);
}

TEST(CommandLine, BadInput)
{
    // Each row is a command line and a fragment its message must contain, so the rest of the
    // wording may change. Some limits are derived: --center 0.2M with --span 1M would start at 0.2
    // - 0.5 = -0.3 MHz, and --detector 5 is one past the last code.
    const struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"-f", "108M:88M"}, "START must be below STOP"},
        {{"-f", "88M:88M"}, "START must be below STOP"},
        {{"-f", "-5M:10M"}, "negative"},
        {{"-f", "nan:10M"}, "bad value for --frequency"},
        {{"-f"}, "needs a value"},
        {{"--detector", "loud"}, "peak, sample"},
        {{"--detector", "5"}, "peak, sample"},
        {{"--points", "5"}, "10 ... 10000000"},
        {{"--averages", "4", "--dwell", "2"}, "--dwell must be at least --averages"},
        {{"--window", "hann"}, "Kaiser window only"},
        {{"--window", "square"}, "the sequencer's window is kaiser"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"stray"}, "unexpected argument"},
        {{"--rbw", "0"}, "above 0"},
        {{"--rbw", "-1k"}, "above 0"},
        {{"--span", "1M"}, "--span needs --center"},
        {{"-f", "1M:2M", "--span", "1M", "--center", "1M"}, "not both"},
        {{"--center", "0.2M", "--span", "1M"}, "below 0 Hz"},
        {{"--source", "usb"}, "sim, file:PATH or soapy:ARGS"},
        {{"--source", "file:"}, "needs a path"},
        {{"--rate", "10"}, "1k ... 100G"},
        {{"--format", "xml"}, "csv, rtl_power"},
        {{"--tone", "1M:50"}, "at most 40 dB"},
        {{"--tone", "1M:-20", "--source", "soapy:driver=x"}, "for the sim source"},
        {{"--sweeps", "-1"}, "0 (until interrupted)"},
        {{"--time", "-1"}, "seconds"},
        {{"--png", "-"}, "a file name"},
        {{"--serve", "127.0.0.1:99999"}, "PORT 0 ... 65535"},
        {{"--serve", "::1:80"}, "[::1]:PORT for IPv6"},
    };
    for (const auto &c : cases) {
        // Fresh for each row, so no setting from one bad command line can affect the next.
        Options o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), Parsed::Bad) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": " << error;
        // The message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, DetectorAndScaleNames)
{
    // A name's position here is its detector code. Name and digit must both give that code, and
    // detectorName must turn it back into the name.
    const char *names[] = {"peak", "sample", "negpeak", "average", "normal"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(detectorCode(names[i]), i);
        EXPECT_EQ(detectorCode(std::to_string(i)), i);
        EXPECT_STREQ(detectorName(i), names[i]);
    }
    EXPECT_EQ(scaleCode("db"), 0);
    EXPECT_EQ(scaleCode("voltage"), 2);
    // Unlike the detector, a scale given as the number 3 is refused, which scaleCode reports as
    // -1.
    EXPECT_EQ(scaleCode("3"), -1);
}

TEST(Spans, JoinWithoutGapsOrDuplicates)
{
    // The span count is points / most rounded up: 50001 / 16384 is 3.05, so 4. 1001 points at 100
    // per span give 11 spans of 91, and 21 at 20 give 11 and 10, which just keeps the minimum of
    // 10.
    const struct {
        int points, most, spans;
    } cases[] = {{10, 20, 1}, {1001, 16384, 1}, {1001, 100, 11}, {50001, 16384, 4},
                 {20, 20, 1}, {21, 20, 2},      {39, 20, 2}};
    const double start = 95e6, step = 12.5e3;
    for (const auto &c : cases) {
        const std::vector<Span> spans = splitRange(start, step, c.points, c.most);
        ASSERT_EQ(static_cast<int>(spans.size()), c.spans) << c.points << "/" << c.most;
        int next = 0;
        for (const Span &s : spans) {
            // next is the sum of the counts so far, so equality here excludes both a gap and an
            // overlap.
            EXPECT_EQ(s.first, next);
            EXPECT_GE(s.count, 10);
            EXPECT_LE(s.count, c.most);
            // Equal shares may differ by one point where the division leaves a remainder.
            EXPECT_LE(std::abs(s.count - spans[0].count), 1);
            // The span's own grid lands on the trace's points.
            EXPECT_DOUBLE_EQ(s.centre - 0.5 * s.width, start + s.first * step);
            // The width runs from first to last point, so it holds count - 1 steps: 10 points at
            // 12.5 kHz are 112.5 kHz wide.
            EXPECT_DOUBLE_EQ(s.width / (s.count - 1), step);
            next += s.count;
        }
        EXPECT_EQ(next, c.points);
    }
    // Nine points cannot make even one span of 10, and the answer is an empty list.
    EXPECT_TRUE(splitRange(start, step, 9, 100).empty());
}

TEST(IfResponseFile, ParsesAndNamesTheLine)
{
    IfResponse r;
    std::string error;
    // Mixes what the format allows: a comment line, a trailing comment, a blank line, and gains
    // separated by commas or by spaces.
    ASSERT_TRUE(parseIfResponse("# receiver\n"
                                "dif 100k 0.5, 0, -0.5   # ripple\n"
                                "\n"
                                "aif 88M 108M 1M 1 2 3 4 5\n",
                                &r, &error))
        << error;
    EXPECT_EQ(r.difSpacing, 100e3);
    EXPECT_EQ(r.dif, (std::vector<double>{0.5, 0.0, -0.5}));
    ASSERT_EQ(r.bands.size(), 1u);
    EXPECT_EQ(r.bands[0].from, 88e6);
    EXPECT_EQ(r.bands[0].to, 108e6);
    EXPECT_EQ(r.bands[0].gains.size(), 5u);

    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += "aif 1M 2M 1k 0\n";
    const struct {
        std::string text, message;
    } bad[] = {{"foo 1 2", "line 1: unknown 'foo'"},
               {"\ndif 0 1", "line 2: SPACING"},
               {"aif 2M 1M 10k 0", "FROM below TO"},
               {"dif 10k", "at least one gain"},
               {"dif 1k 0\ndif 1k 0", "line 2: a second dif"},
               {eleven, "line 11: more than 10 aif"},
               {"dif 10k abc", "bad gain 'abc'"},
               {"dif 10k 300", "bad gain '300'"},
               {"# nothing\n", "no dif or aif line"}};
    // r still holds the earlier result, so these rows check the return value and message and not
    // the contents of r.
    for (const auto &c : bad) {
        EXPECT_FALSE(parseIfResponse(c.text, &r, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Rows, NumberFormatting)
{
    // -0.004 must come out as 0.00, where printf would give -0.00. A null text means the expected
    // string is whatever printf gives.
    const struct {
        double v;
        int decimals;
        const char *text;
    } fixed[] = {{-110.1, 2, "-110.10"}, {0.0, 2, "0.00"},     {-0.004, 2, "0.00"},
                 {5.0, 0, "5"},          {-20.0, 2, "-20.00"}, {123456.789, 3, "123456.789"},
                 {0.05, 2, "0.05"},      {9.999, 2, "10.00"},  {1e300, 2, nullptr}};
    for (const auto &c : fixed) {
        std::string s;
        appendFixed(s, c.v, c.decimals);
        // Large enough for 1e300, which prints as 301 digits, a point and two decimals.
        char ref[512];
        std::snprintf(ref, sizeof ref, "%.*f", c.decimals, c.v);
        EXPECT_EQ(s, c.text ? c.text : ref) << c.v;
    }
    // Frequencies are written without an exponent and without trailing zeros, and keep a fraction
    // when there is one.
    const struct {
        double hz;
        const char *text;
    } hz[] = {{95e6, "95000000"}, {95000012.5, "95000012.5"}, {100.25, "100.25"},
              {0.001, "0.001"},   {-1500.0, "-1500"},         {2.4e9, "2400000000"}};
    for (const auto &c : hz) {
        std::string s;
        appendHz(s, c.hz);
        EXPECT_EQ(s, c.text);
    }
    // 1500 ms after the epoch, so the milliseconds show as well as the seconds.
    EXPECT_EQ(isoUtc(WallClock::time_point(std::chrono::milliseconds(1500))),
              "1970-01-01T00:00:01.500Z");
}

TEST(Rows, LayoutsOfOneSweep)
{
    RowsLayout layout;
    layout.start = 1e6;
    layout.step = 1e3;
    // Twenty points at 20 per span make one span, which is why one start time is enough below.
    layout.spans = splitRange(layout.start, layout.step, 20, 20);
    layout.samplesPerPoint = 457;
    Sweep sweep;
    sweep.number = 3;
    // 86400 s is one day, hence 1970-01-02 in the expected rows.
    sweep.began = WallClock::time_point(std::chrono::seconds(86400));
    sweep.spanBegan = {sweep.began};
    for (int i = 0; i < 20; ++i)
        sweep.levels.push_back(-100.0f + static_cast<float>(i));
    // Stands for a point without a level. Point 5 would have been -95, which is the gap checked in
    // the JSON at the end.
    sweep.levels[5] = NAN;

    std::string csv;
    layout.format = Format::Csv;
    appendHeader(layout, csv);
    appendSweep(layout, sweep, csv);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(csv.rfind("frequency_hz,level_db\n# sweep 3, 1970-01-02T00:00:00.000Z\n"
                        "1000000,-100.00\n1001000,-99.00\n",
                        0),
              0u)
        << csv;

    std::string rtl;
    layout.format = Format::RtlPower;
    appendSweep(layout, sweep, rtl);
    // Skips the date and time fields: the search starts at 12, past a ten-character date and its
    // separator, and so finds the comma after the time.
    const std::string fields = rtl.substr(rtl.find(", ", 12) + 2);
    // The row gives the outer edges of the bins, half a step beyond the end points: 1000000 - 500
    // and 1019000 + 500. The 457 is samplesPerPoint.
    EXPECT_EQ(fields.rfind("999500, 1019500, 1000.00, 457, -100.00, -99.00", 0), 0u) << rtl;
    // One span gives one row.
    EXPECT_EQ(std::count(rtl.begin(), rtl.end(), '\n'), 1);

    const std::string json = sweepJson(layout, sweep);
    EXPECT_EQ(json.rfind("{\"sweep\":3,\"time\":\"1970-01-02T00:00:00.000Z\",\"start_hz\":"
                         "1000000,\"step_hz\":1000,\"points\":20,",
                         0),
              0u)
        << json;
    // JSON has no NaN, so the missing level is written as null.
    EXPECT_NE(json.find("-96.00,null,-94.00"), std::string::npos) << json;
}

TEST(Serve, Addresses)
{
    // A port without a host means loopback. Port 0 is accepted, and an IPv6 host comes back
    // without its brackets.
    const struct {
        const char *address, *host;
        int port;
    } good[] = {{"8080", "127.0.0.1", 8080},
                {":0", "127.0.0.1", 0},
                {"0.0.0.0:80", "0.0.0.0", 80},
                {"localhost:65535", "localhost", 65535},
                {"[::1]:8080", "::1", 8080}};
    for (const auto &c : good) {
        std::string host;
        // -1 is not a valid port, so a result of 0 must have been stored by the parser.
        int port = -1;
        EXPECT_TRUE(parseServeAddress(c.address, &host, &port)) << c.address;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    // Includes a port one above the range, a missing colon after the bracket, and an IPv6 address
    // without brackets, whose last colon would be ambiguous.
    for (const char *address :
         {"", "abc", "1:2:3", "65536", "[::1]8080", "host:", "-1", "::1:80"}) {
        std::string host;
        int port = 0;
        EXPECT_FALSE(parseServeAddress(address, &host, &port)) << address;
    }
}

TEST(Synth, TonesAsATunedReceiverSeesThem)
{
    const double rate = 1e6, centre = 100e6;
    // One tone inside the band, one beyond half the sample rate (filtered out); no noise.
    Synth synth({{100.125e6, -6.0}, {100.6e6, 0.0}}, -1000.0, 7);
    std::vector<double> a(2 * 1000), b(2 * 24);
    synth.generate(centre, rate, a.data(), 1000);
    synth.generate(centre, rate, b.data(), 24);  // continues the first record
    const double amp = std::pow(10.0, -6.0 / 20.0);
    // The tone lies 0.125 MHz above the centre at 1 MHz, so it turns by 0.125 cycles from sample
    // to sample.
    const std::complex<double> step = std::polar(1.0, 2 * M_PI * 0.125);
    // Reads the two records as one run of 1024 samples.
    auto at = [&](int i) {
        return i < 1000 ? std::complex<double>(a[2 * i], a[2 * i + 1])
                        : std::complex<double>(b[2 * (i - 1000)], b[2 * (i - 1000) + 1]);
    };
    // A constant magnitude shows that the filtered tone adds nothing. At i = 1000 the step check
    // crosses from the first record into the second, so a phase that restarted would fail there.
    for (int i = 0; i < 1024; ++i) {
        EXPECT_NEAR(std::abs(at(i)), amp, 1e-12) << i;
        if (i > 0) {
            EXPECT_NEAR(std::abs(at(i) - at(i - 1) * step), 0.0, 1e-12) << i;
        }
    }
    // Noise power per complex sample as asked, and no tone.
    Synth noisy({}, -30.0, 1);
    // 200000 samples fit in the noise table, so this measures the table path and not the fresh
    // draws.
    std::vector<double> n(2 * 200000);
    noisy.generate(centre, rate, n.data(), 200000);
    double p = 0.0;
    for (double v : n)
        p += v * v;
    // The mean of 200000 powers scatters by about 0.22 percent, or 0.01 dB, so 0.05 dB leaves a
    // margin of five.
    EXPECT_NEAR(10.0 * std::log10(p / 200000), -30.0, 0.05);
}
