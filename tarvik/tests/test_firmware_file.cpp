// The firmware file on the file system: what the HEX loader agrees to open (regular files and
// links to them, within a size bound; never waiting on a FIFO or reading an endless stream),
// the file named by RF_FIRMWARE, and fw.hex beside a program that opens the link.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware.h"
#include "kit_test_util.h"
#include "rf_platform.h"
#include "tarvik.h"
#include "tarvik_internal.h"
#include "tarvik_test_util.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace tarvik;
using namespace tarviktest;
using usbkit::sim::Bench;
using usbkit::sim::Fx2Model;
using usbkit::sim::Fx2Program;

namespace {

// A private temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char dir[] = "/tmp/tarvik-fw-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        path_ = dir;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

std::string read_text(const std::string &path)
{
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The kinds of fw.hex a program may find, made at path; what loading it gives is in the
// cases below.
enum class Kind { Regular, LinkToRegular, LinkToZero, Fifo, Directory, AtLimit, Huge, Missing };

void make(Kind kind, const std::string &path, const std::string &valid)
{
    switch (kind) {
    case Kind::Regular:
        write_file(path, valid);
        break;
    case Kind::LinkToRegular:
        write_file(path + ".target", valid);
        ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
        break;
    case Kind::LinkToZero:  // an endless stream of NUL characters without line ends
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        break;
    case Kind::Fifo:  // nobody writes to it
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::Directory:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        break;
    case Kind::AtLimit: {  // the bound itself is accepted: what follows the end record is not read
        std::string text = valid;
        text.resize(static_cast<size_t>(kMaxHexFileSize), '\n');
        write_file(path, text);
        break;
    }
    case Kind::Huge: {  // one byte over the bound, sparse
        write_file(path, valid);
        ASSERT_EQ(truncate(path.c_str(), kMaxHexFileSize + 1), 0);
        break;
    }
    case Kind::Missing:
        break;
    }
}

struct FileCase {
    const char *what;
    Kind kind;
    bool loads;
    const char *error;  // "%s" stands for the path
};

const FileCase kFileCases[] = {
    {"a regular file", Kind::Regular, true, ""},
    {"a link to a regular file", Kind::LinkToRegular, true, ""},
    {"the bound of 1 MB", Kind::AtLimit, true, ""},
    {"a link to /dev/zero", Kind::LinkToZero, false,
     "Error loading file: %s is not a regular file\n"},
    {"a FIFO without a writer", Kind::Fifo, false,
     "Error loading file: %s is not a regular file\n"},
    {"a directory", Kind::Directory, false, "Error loading file: %s is not a regular file\n"},
    {"a file over 1 MB", Kind::Huge, false,
     "Error loading file: %s is larger than 1048576 bytes\n"},
    {"no file", Kind::Missing, false,
     "Can't open %s file.\nPlease make sure that the file exists in the specified location\n"},
};

std::string with_path(const char *format, const std::string &path)
{
    std::string text = format;
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

// Fails the test instead of hanging it when a call does not return within the limit.
template <class F>
auto within_seconds(double limit, F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    auto result = f();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), limit);
    return result;
}

TEST(FirmwareFile, KindsOfFile)
{
    const std::string valid = read_text(fixture("intelhex_1f80.hex"));
    for (const FileCase &c : kFileCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "fw.hex";
        make(c.kind, path, valid);
        set_error_for_test("");
        auto table = std::make_unique<SegmentTable>();
        auto image = std::make_unique<uint8_t[]>(kImageSize);
        const uint32_t total =
            within_seconds(5.0, [&] { return LoadHexFile(*table, image.get(), path.c_str()); });
        EXPECT_EQ(total, c.loads ? 6000u : 0u);
        EXPECT_EQ(last_error(), with_path(c.error, path));
    }
}

// A stream without line ends (a pipe, or a device such as /dev/zero read by the stream
// loader) is read no further than the longest line allows.
TEST(FirmwareFile, EndlessLineIsReadOnlyToTheLimit)
{
    static size_t served = 0;
    served = 0;
    cookie_io_functions_t io{};
    io.read = [](void *, char *buf, size_t size) -> ssize_t {
        if (served >= (64u << 20))  // 64 MB, then the end: a loader reading it all is caught
            return 0;
        for (size_t i = 0; i < size; ++i)
            buf[i] = i % 2 ? '0' : ':';
        served += size;
        return static_cast<ssize_t>(size);
    };
    std::FILE *f = fopencookie(nullptr, "r", io);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(setvbuf(f, nullptr, _IONBF, 0), 0);  // every character asked for is counted
    auto table = std::make_unique<SegmentTable>();
    auto image = std::make_unique<uint8_t[]>(kImageSize);
    EXPECT_EQ(load_hex_stream(*table, image.get(), f), 0u);
    EXPECT_STREQ(last_error(), "Error loading file: line longer than 255 characters\n");
    EXPECT_LE(served, kMaxHexLine + 2);
    std::fclose(f);
    set_error_for_test("");
}

// qelInitLib on the simulated FX2 with the firmware file named by RF_FIRMWARE.
class NamedFirmware : public kittest::SimBenchTest {
protected:
    void SetUp() override
    {
        SimBenchTest::SetUp();
        tarvik::set_attach_timeout_ms(3000);
        tarvik::set_firmware_path("");
    }
    void TearDown() override
    {
        qelCloseLib();
        unsetenv("RF_FIRMWARE");
        SimBenchTest::TearDown();
        tarvik::set_attach_timeout_ms(20000);
    }
};

TEST_F(NamedFirmware, TheSettingNamesTheFileAndFallsBackWhenUnset)
{
    const std::string beside = *rf::executable_directory() + "fw.hex";
    unsetenv("RF_FIRMWARE");
    EXPECT_EQ(firmware_path(), beside);
    setenv("RF_FIRMWARE", "", 1);
    EXPECT_EQ(firmware_path(), beside);
    setenv("RF_FIRMWARE", "/opt/board/fw.hex", 1);
    EXPECT_EQ(firmware_path(), "/opt/board/fw.hex");
    tarvik::set_firmware_path("/tests/override.hex");  // the tests' seam comes first
    EXPECT_EQ(firmware_path(), "/tests/override.hex");
    tarvik::set_firmware_path("");

    setenv("RF_FIRMWARE", fixture("intelhex_1f80.hex").c_str(), 1);
    auto fx2 = std::make_shared<Fx2Model>();
    Bench::instance().plug(fx2);
    ASSERT_EQ(qelInitLib(), 0);
    EXPECT_EQ(fx2->memory(0x1F80, 6000), read_file(fixture("payload.bin")));
    EXPECT_EQ(fx2->cpu_events().back().program, Fx2Program::Firmware);
}

// A named file that is missing or cannot be read: the result of a missing fw.hex, with the
// file named in the last-error text.
TEST_F(NamedFirmware, MissingOrUnreadableFileFailsAsAMissingFwHex)
{
    tarvik::set_attach_timeout_ms(300);
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.hex").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir / "none.hex",
         "Can't open " + dir / "none.hex" +
             " file.\nPlease make sure that the file exists in the specified location\n"},
        {dir / "fifo.hex", "Error loading file: " + dir / "fifo.hex" + " is not a regular file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto fx2 = std::make_shared<Fx2Model>();
        const int id = Bench::instance().plug(fx2);
        setenv("RF_FIRMWARE", c.path.c_str(), 1);
        EXPECT_EQ(within_seconds(5.0, [] { return qelInitLib(); }), 56);
        EXPECT_EQ(last_error(), c.error);
        EXPECT_TRUE(fx2->held());
        qelCloseLib();
        Bench::instance().unplug(id);
    }
}

// fw.hex beside a program: a copy of fw_probe in a directory of its own finds the file there.
TEST(FirmwareFile, BesideTheProgram)
{
    const std::string valid = read_text(fixture("intelhex_1f80.hex"));
    for (const FileCase &c : kFileCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string program = dir / "analyzer";
        std::filesystem::copy_file(TARVIK_FW_PROBE, program);
        make(c.kind, dir / "fw.hex", valid);
        // `timeout` ends a probe that hangs; its output then lacks the result.
        const std::string command = "cd / && unset RF_FIRMWARE && timeout 20 " TARVIK_PROBE_RUNNER
                                    " '" +
                                    program + "' 500 > '" + dir / "out" + "' 2>&1";
        within_seconds(15.0, [&] { return std::system(command.c_str()); });
        const std::string out = read_text(dir / "out");
        const std::string want = (c.loads ? "0\n" : "56\n") + with_path(c.error, dir / "fw.hex");
        EXPECT_EQ(out, want);
    }
}

}  // namespace
