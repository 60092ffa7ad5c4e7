// The sample-file readers and writers of tools/common: encodings and their scaling, detection,
// every refusal with the file and reason in its message, atomic writes, and the plots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dsp.h"
#include "formats.h"
#include "plot.h"

namespace {

using rfio::Form;
using Bytes = std::vector<std::uint8_t>;

// Feeds byte vectors to the parsers and compares samples, detected forms and error messages,
// mostly without touching the disk. Inputs are either literal bytes, which pin an encoding down,
// or the output of the encoder, which makes a round trip and gives valid files to damage. errorOf
// turns a refusal into its text so that a test can look for the file name and the reason. Tests
// that write files do so in a TempDir, which also lets them count what a write left behind. The
// plots are checked by counting coloured pixels.
Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Parses from memory. The name is still needed, since detection looks at its extension and
// messages begin with it. With Form::Auto the form is detected.
std::vector<rfio::Signal> parse(const std::string &name, const Bytes &b, Form from = Form::Auto)
{
    rfio::ReadOptions o;
    o.from = from;
    return rfio::parseSignals(name, b.data(), b.size(), o);
}

// The message of the Error that f throws ("" when it does not throw).
template <class F>
std::string errorOf(F f)
{
    // Only rfio::Error is caught. Another exception type escapes and fails the test, so a refusal
    // must use the library's own type. The empty string for no error makes a later search for a
    // reason fail too.
    try {
        f();
    } catch (const rfio::Error &e) {
        return e.what();
    }
    return "";
}

// A directory that lives as long as the object. It is flat: the destructor removes the files and
// then the directory, so a test must not create subdirectories in it.
class TempDir {
public:
    TempDir()
    {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the X characters.
        char tmpl[] = "/tmp/rfio_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // rmdir removes only an empty directory, so the files go first. files() has finished its
        // scan before the first removal.
        for (const std::string &f : files())
            std::remove((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Returns bare names in no particular order. Hidden files are included, so a temporary left by
    // a writer is counted as well.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        DIR *d = opendir(path_.c_str());
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
        return out;
    }

private:
    std::string path_;
};

std::string slurp(const std::string &path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Formats, RawEncodingsScaleAsSdrToolsDo)
{
    // Codes at the ends and the middle of each integer range, and what they read as.
    struct Case {
        Form form;
        Bytes bytes;
        std::vector<double> want;
    };
    // Cu8 maps a code c to (c - 127.5) / 127.5, so no code is exactly zero and 127 and 128 lie
    // just either side. The signed forms divide by 128 or 32768, so -1 is reached but +1 is not.
    // Cs16 has its low byte first: 0x00, 0x40 is 16384, which is 0.5.
    const Case cases[] = {
        {Form::Cu8, {0, 255, 127, 128}, {-1.0, 1.0, -0.5 / 127.5, 0.5 / 127.5}},
        {Form::Cs8, {0x80, 0x7F, 0x00, 0x40}, {-1.0, 127.0 / 128, 0.0, 0.5}},
        {Form::Cs16,
         {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF},
         {-1.0, 32767.0 / 32768, 0.5, -1.0 / 32768}},
    };
    for (const Case &c : cases) {
        const auto all = parse("x", c.bytes, c.form);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].complex);
        // Compared exactly: the wanted values are written as the same divisions.
        EXPECT_EQ(all[0].data, c.want) << rfio::formName(c.form);
        // Written back with the inverse scaling: the same codes.
        rfio::Format f;
        f.form = c.form;
        EXPECT_EQ(rfio::encode(all[0], f), c.bytes) << rfio::formName(c.form);
    }
}

TEST(Formats, IntegerWritesRoundAndSaturate)
{
    rfio::Signal s;
    s.complex = true;
    // Beyond both ends, a fraction of a code, and NaN. As Cs8 they become 127, -128, 0 (from 0.3)
    // and 0.
    s.data = {2.0, -2.0, 0.3 / 128, NAN};
    rfio::Format f;
    f.form = Form::Cs8;
    EXPECT_EQ(rfio::encode(s, f), (Bytes{0x7F, 0x80, 0x00, 0x00}));
    f.form = Form::Cu8;
    // The zero level is 127.5 here, so 0.3 / 128 lands at about 127.8 and rounds to 128. NaN is
    // written as 128 too.
    EXPECT_EQ(rfio::encode(s, f), (Bytes{255, 0, 128, 128}));
    f.form = Form::Cs16;
    // 1.0 would be code 32768, one too many, and is held at 32767. 1.6 and -1.6 go to 2 and -2,
    // which shows rounding to nearest, not towards zero.
    s.data = {1.0, -1.5, 1.6 / 32768, -1.6 / 32768};
    EXPECT_EQ(rfio::encode(s, f), (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x02, 0x00, 0xFE, 0xFF}));
}

TEST(Formats, FloatFormsRoundTripExactly)
{
    rfio::Signal s;
    s.complex = true;
    // Chosen to be hard on the text forms: 0.1 has no exact binary value, so enough digits must be
    // printed to read back the same double, and the exponents range widely.
    s.data = {0.1, -0.25, 1e-300, 3.5, -0.0, 1e10};
    s.setRate(2.4e6);
    s.center = 433.92e6;
    s.hasCenter = true;
    for (const char *name : {"cf64", "npy", "csv", "binary", "text"}) {
        const rfio::Format f = rfio::parseFormat(name);
        const Bytes b = rfio::encode(s, f);
        // The form is passed on because a headerless one such as cf64 cannot be recognised from
        // its bytes.
        const auto back = parse("x", b, f.form);
        ASSERT_EQ(back.size(), 1u) << name;
        EXPECT_EQ(back[0].data, s.data) << name;
        EXPECT_TRUE(back[0].complex) << name;
    }
    // float32 stores are exact for values that are floats.
    s.data = {0.5, -0.25, 3.0, 1.0 / 1024};
    for (const char *name : {"cf32", "npy:complex64", "wav"}) {
        const rfio::Format f = rfio::parseFormat(name);
        const auto back = parse("x", rfio::encode(s, f), f.form);
        EXPECT_EQ(back[0].data, s.data) << name;
    }
}

TEST(Formats, DetectionByMagicExtensionAndText)
{
    rfio::Signal s;
    s.data = {1, 2, 3};
    // The WAV encoder needs a sample rate.
    s.setRate(8000);
    struct Case {
        std::string name;
        Bytes bytes;
        Form want;
    };
    // Contents settle the npy, wav and a.dat rows, whatever the name. The .cu8 extension, however,
    // wins over a binary DSP header. In a .txt file, blanks between numbers mean DSP text and a
    // comma means CSV. Form::Auto as a result means that nothing matched.
    const Case cases[] = {
        {"a.bin", rfio::encode(s, rfio::parseFormat("npy")), Form::Npy},
        {"a", rfio::encode(s, rfio::parseFormat("wav")), Form::Wav},
        {"a.dat", rfio::encode(s, rfio::parseFormat("binary")), Form::Dsp},
        {"a.cu8", rfio::encode(s, rfio::parseFormat("binary")), Form::Cu8},
        {"a.txt", bytesOf("#DSP points = 2\n1\n2\n"), Form::DspText},
        {"a.txt", bytesOf("1 2 3\n"), Form::DspText},
        {"a.txt", bytesOf("re,im\n1,2\n"), Form::Csv},
        {"a.txt", bytesOf("1,2\n"), Form::Csv},
        {"a.sigmf-data", Bytes{1, 2}, Form::Sigmf},
        {"a", Bytes{0, 1, 2, 3, 0xFF}, Form::Auto},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rfio::detectForm(c.name, c.bytes.data(), c.bytes.size()), c.want) << c.name;
}

TEST(Formats, ColumnsWithAndWithoutHeader)
{
    // The name ends in .txt, so with Form::Auto the text itself decides. at(0) throws if no signal
    // came back.
    auto one = [](const std::string &text, Form from = Form::Auto) {
        return parse("t.txt", bytesOf(text), from).at(0);
    };
    rfio::Signal c = one("re,im\n1,2\n3,-4\n");
    EXPECT_TRUE(c.complex);
    EXPECT_EQ(c.data, (std::vector<double>{1, 2, 3, -4}));
    // The frequency column becomes a start and a spacing, 100 and 50, and only the value column is
    // stored as data.
    rfio::Signal sp = one("frequency_hz,value\n100,1\n150,2\n200,3\n");
    EXPECT_TRUE(sp.spectrum);
    EXPECT_EQ(sp.first, 100.0);
    EXPECT_EQ(sp.delta, 50.0);
    EXPECT_EQ(sp.data, (std::vector<double>{1, 2, 3}));
    // Tabs separate columns as well. A time step of 0.5 s gives a rate of 2.
    rfio::Signal t = one("time_s\tvalue\n0\t5\n0.5\t6\n");
    EXPECT_TRUE(t.hasRate);
    EXPECT_EQ(t.rate(), 2.0);
    // Bare pairs are complex only when the caller says so.
    EXPECT_EQ(one("1 2\n3 4\n", Form::Csv).data, (std::vector<double>{1, 2, 3, 4}));
    // Without a header the two columns are ambiguous, so they are refused, and the message must
    // tell the user what to add: a re,im header or --from csv.
    EXPECT_NE(errorOf([&] { one("1 2\n3 4\n"); }).find("re,im"), std::string::npos);
    EXPECT_NE(errorOf([&] { one("1,2\n3,4\n"); }).find("--from csv"), std::string::npos);
}

TEST(Formats, BadInputNamesTheFileAndTheReason)
{
    rfio::Signal s;
    s.data = {1, 2};
    s.setRate(8000);
    // Valid files to damage one field at a time, so that the refusal comes from that field.
    const Bytes npy = rfio::encode(s, rfio::parseFormat("npy"));
    Bytes fortran = npy;
    const std::string h(fortran.begin(), fortran.end());
    const std::size_t at = h.find("False");
    // Five characters, as many as False, so the header keeps its length and the data its position.
    const std::string t = "True,";
    std::copy(t.begin(), t.end(), fortran.begin() + static_cast<long>(at));
    Bytes dtype = npy;
    // Changes the letter in <f8, which makes the type <u8.
    dtype[h.find("<f8") + 1] = 'u';
    const Bytes wav = rfio::encode(s, rfio::parseFormat("wav"));
    Bytes wav8 = wav;
    // The low bytes of two little-endian fields; both change, so that the message reads as PCM of
    // 8 bits.
    wav8[34] = 8;  // bits per sample
    wav8[20] = 1;  // PCM
    struct Case {
        Form from;
        Bytes bytes;
        const char *reason;
    };
    const Case cases[] = {
        {Form::Cs8, Bytes{1, 2, 3}, "not a whole number of I/Q pairs"},
        {Form::Cf32, Bytes(12, 0), "not a whole number"},
        {Form::Cu8, npy, "is a npy file"},
        {Form::Npy, fortran, "Fortran order"},
        {Form::Npy, dtype, "unsupported .npy dtype '<u8'"},
        {Form::Npy, Bytes(npy.begin(), npy.end() - 3), "truncated .npy data"},
        {Form::Wav, wav8, "unsupported WAV encoding: PCM of 8 bits"},
        {Form::Wav, Bytes(wav.begin(), wav.end() - 2), "truncated WAV data"},
        {Form::Csv, bytesOf("re,im\n1,2\n3\n"), "line 3"},
        {Form::Csv, bytesOf("a,b\n1,2\n"), "expected re,im"},
        {Form::Csv, bytesOf("frequency_hz,value\n1,0\n2,0\n4,0\n"), "not evenly spaced"},
        {Form::Auto, Bytes{0, 1, 2, 0xFE}, "raw I/Q samples need --from"},
        {Form::Dsp, bytesOf("1 2 x\n"), "vector 1: not a valid vector"},
    };
    for (const Case &c : cases) {
        const std::string m = errorOf([&] { parse("in.dat", c.bytes, c.from); });
        // The message must begin with the file's name, not merely contain it.
        EXPECT_EQ(m.rfind("in.dat: ", 0), 0u) << m;
        EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    }
}

TEST(Formats, SigmfMetadata)
{
    // Low byte first: 0x4000 is 16384 and 0xC000 is -16384, each divided by 32768.
    const Bytes data = {0x00, 0x40, 0x00, 0xC0};  // ci16_le: 0.5, -0.5
    // The samples are handed over beside the metadata, so no data file is looked for. The lambda
    // refers to data, which is the same four bytes for each call.
    auto meta = [&](const std::string &json) {
        rfio::ReadOptions o;
        o.from = Form::Sigmf;
        const Bytes b = bytesOf(json);
        return rfio::parseSignals("r.sigmf-meta", b.data(), b.size(), o, &data);
    };
    const auto s = meta(R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6,
        "core:version": "1.0.0"}, "captures": [{"core:sample_start": 0,
        "core:frequency": 915e6}], "annotations": []})");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].complex);
    EXPECT_EQ(s[0].data, (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(s[0].rate(), 1e6);
    EXPECT_TRUE(s[0].hasCenter);
    // The centre frequency comes from the capture, while the rate comes from the global object.
    EXPECT_EQ(s[0].center, 915e6);
    // The same four bytes as a real type are two samples instead of one pair.
    EXPECT_EQ(meta(R"({"global": {"core:datatype": "ri16_le"}})")[0].data.size(), 2u);
    // cf32_le needs eight bytes per pair and gets four. ci8_le is refused since the type name
    // gives a byte order to single bytes. The last two rows are JSON cut short and JSON whose top
    // level is an array.
    for (const auto &[json, reason] : std::vector<std::pair<std::string, std::string>>{
             {R"({"global": {"core:sample_rate": 1}})", "without core:datatype"},
             {R"({"global": {"core:datatype": "ci32_le"}})", "unsupported SigMF datatype"},
             {R"({"global": {"core:datatype": "ci8_le"}})", "unsupported SigMF datatype"},
             {R"({"global": {"core:datatype": "cf32_le"}})", "not a whole number"},
             {R"({"global": {"core:datatype": )", "malformed SigMF metadata (JSON)"},
             {R"([1, 2])", "without a \"global\" object"}}) {
        const std::string m = errorOf([&] { meta(json); });
        EXPECT_NE(m.find("r.sigmf-meta: "), std::string::npos) << m;
        EXPECT_NE(m.find(reason), std::string::npos) << m;
    }
}

TEST(Formats, SigmfRecordingWrittenAndReadBack)
{
    TempDir dir;
    rfio::Signal s;
    s.complex = true;
    // Exactly representable in float32, the encoding written by default, so the comparison below
    // can be exact.
    s.data = {0.5, -0.25, 0.125, 1.0};
    s.setRate(2e6);
    s.center = 100e6;
    s.hasCenter = true;
    rfio::writeSignal(dir / "rec.sigmf-meta", s, rfio::parseFormat("sigmf"));
    // A recording is a pair of files, metadata and samples, written by one call.
    EXPECT_EQ(dir.files().size(), 2u);
    // Either file or the common base name opens the recording. The base name has no extension to
    // detect, so its form must be given.
    for (const char *name : {"rec.sigmf-meta", "rec.sigmf-data", "rec"}) {
        rfio::ReadOptions o;
        if (std::string(name) == "rec")
            o.from = Form::Sigmf;
        const rfio::Signal back = rfio::readSignal(dir / name, o);
        EXPECT_EQ(back.data, s.data) << name;
        EXPECT_EQ(back.rate(), 2e6) << name;
        EXPECT_EQ(back.center, 100e6) << name;
    }
    EXPECT_NE(slurp(dir / "rec.sigmf-meta").find("\"core:datatype\": \"cf32_le\""),
              std::string::npos);
}

TEST(Formats, FailedWriteLeavesNothingUnderTheName)
{
    TempDir dir;
    rfio::Signal s;
    s.data = {1.0};
    // No rate: a WAV file cannot hold it, and neither the output nor a temporary is left.
    s.delta = 0.0;
    // The form is valid but the signal does not fit it, so the failure comes from the encoder.
    const std::string m =
        errorOf([&] { rfio::writeSignal(dir / "out.wav", s, rfio::parseFormat("wav")); });
    EXPECT_NE(m.find("sample rate"), std::string::npos) << m;
    EXPECT_EQ(m.rfind(dir / "out.wav", 0), 0u) << m;
    // The listing includes temporaries, so an empty one shows that the failed write cleaned up
    // too.
    EXPECT_TRUE(dir.files().empty());
    // A good write replaces an old file whole.
    std::ofstream(dir / "out.csv") << "old contents\n";
    s.delta = 1.0;
    rfio::writeSignal(dir / "out.csv", s, rfio::parseFormat("csv"));
    // Nothing of the longer old text may remain.
    EXPECT_EQ(slurp(dir / "out.csv"), "value\n1\n");
    // Still one file: the temporary took the old file's place.
    EXPECT_EQ(dir.files().size(), 1u);
    // Several vectors in a one-vector form are refused.
    EXPECT_NE(errorOf([&] {
                  rfio::writeSignals(dir / "x.npy", {&s, &s}, rfio::parseFormat("npy"));
              }).find("holds one vector"),
              std::string::npos);
    // The refused write must not have created x.npy.
    EXPECT_EQ(dir.files().size(), 1u);
    // On Linux this device reports a full disk on every write, which tests the error path after a
    // successful open. Elsewhere the check is skipped.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_NE(errorOf([&] {
                      rfio::writeSignal("/dev/full", s, rfio::parseFormat("csv"));
                  }).find("write error on '/dev/full'"),
                  std::string::npos);
    }
}

TEST(Formats, FormNames)
{
    // The part after the colon selects the sample encoding and, for SigMF, the byte order. The
    // form name is accepted in capitals.
    EXPECT_EQ(rfio::parseFormat("sigmf:ci16_le").encoding, rfio::Encoding::S16);
    EXPECT_TRUE(rfio::parseFormat("sigmf:cf32_be").bigEndian);
    EXPECT_EQ(rfio::parseFormat("wav:pcm16").encoding, rfio::Encoding::S16);
    EXPECT_EQ(rfio::parseFormat("NPY:complex64").encoding, rfio::Encoding::F32);
    // Covers an unknown form, encodings the form does not support, and a suffix on a form that
    // takes none.
    for (const char *bad : {"xml", "sigmf:ci32_le", "npy:uint8", "wav:pcm24", "cf32:x"})
        EXPECT_NE(errorOf([&] { rfio::parseFormat(bad); }).find("unknown form"), std::string::npos)
            << bad;
    // Extensions match in either case. A .bin name says nothing about its contents, so the answer
    // stays Auto.
    EXPECT_EQ(rfio::formOfName("CAP.CU8"), Form::Cu8);
    EXPECT_EQ(rfio::formOfName("x.cfile"), Form::Cf32);
    EXPECT_EQ(rfio::formOfName("x.bin"), Form::Auto);
}

// Every input kept in tools/fuzz/regressions parses or is refused with an Error.
TEST(Formats, FuzzRegressionsAreRefusedCleanly)
{
    DIR *d = opendir(RF_TOOLS_FUZZ_REGRESSIONS);
    ASSERT_NE(d, nullptr);
    int n = 0;
    while (dirent *e = readdir(d)) {
        // Skips the two directory entries and hidden files.
        if (e->d_name[0] == '.')
            continue;
        const std::string s = slurp(std::string(RF_TOOLS_FUZZ_REGRESSIONS) + "/" + e->d_name);
        const Bytes b(s.begin(), s.end());
        // Each input is also forced through specific parsers, since detection alone would send it
        // to one at most.
        for (Form f : {Form::Auto, Form::Npy, Form::Wav, Form::Csv, Form::Cs8}) {
            rfio::ReadOptions o;
            o.from = f;
            // Parsing and refusing are both fine. An exception of another type, or a crash, fails
            // the test.
            try {
                rfio::parseSignals("x", b.data(), b.size(), o);
            } catch (const rfio::Error &) {
            }
        }
        ++n;
    }
    closedir(d);
    // An empty directory would otherwise pass without testing anything.
    EXPECT_GT(n, 0);
}

TEST(Plot, ChartAndHeatMap)
{
    plot::Chart chart;
    plot::Series s;
    for (int k = 0; k < 50; ++k) {
        s.x.push_back(1e6 + k * 1e3);
        // A flat line with one peak at k = 25, which is 1.025 MHz, the place of the marker below.
        s.y.push_back(k == 25 ? -10.0 : -60.0);
    }
    chart.series.push_back(s);
    chart.markers.push_back({1.025e6, -10.0});
    const plot::Canvas c = plot::render(chart);
    int trace = 0, marker = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // The comparison adds 1 for a pixel of exactly this colour.
            trace += c.at(x, y) == plot::kTrace;
            marker += c.at(x, y) == plot::kMarker;
        }
    // Lower bounds only, so small changes in layout or line width do not break the test.
    EXPECT_GT(trace, 1000);
    EXPECT_GT(marker, 10);
    const std::string svg = plot::svg(chart);
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // A heat map: one hot cell shows in the top colour, the rest in the bottom one.
    plot::HeatMap map;
    map.rows = 4;
    map.columns = 8;
    map.values.assign(32, 0.0);
    // Values are stored row by row, so this is row 1, column 5.
    map.values[1 * 8 + 5] = 10.0;
    const plot::Canvas h = plot::render(map, 400, 300);
    int top = 0, bottom = 0;
    // Leaves out the margins, where a colour scale could add pixels of the same colours. What
    // remains is 190 by 196 pixels, about 1160 for each of the 32 cells.
    for (int y = 45; y < 300 - 59; ++y)
        for (int x = 79; x < 400 - 131; ++x) {
            top += h.at(x, y) == plot::ramp(1.0);
            bottom += h.at(x, y) == plot::ramp(0.0);
        }
    EXPECT_GT(top, 100);
    // There are 31 cold cells to one hot one; 20 leaves room for pixels at the cell edges.
    EXPECT_GT(bottom, 20 * top);
    const std::vector<std::uint8_t> png = h.png();
    // The first four bytes of the PNG signature. The hex escape ends at P, which is not a hex
    // digit.
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
}

}  // namespace
