// Test helpers for tarvik: temporary files, fixture paths and views of the bench log.
#ifndef TARVIK_TEST_UTIL_H
#define TARVIK_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "usbkit_sim.h"

namespace tarviktest {

inline std::string fixture(const std::string &name)
{
    return std::string(TARVIK_FIXTURES) + "/" + name;
}

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

// A file in a private temporary directory, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string &contents)
    {
        char dir[] = "/tmp/tarvik-test-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        dir_ = dir;
        path_ = dir_ + "/fw.hex";
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile()
    {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string dir_, path_;
};

using usbkit::sim::Record;

// The control transfers of the log, in order.
inline std::vector<Record> controls(const std::vector<Record> &log)
{
    std::vector<Record> out;
    for (const auto &r : log)
        if (r.op == Record::Op::Control)
            out.push_back(r);
    return out;
}

inline std::vector<Record> on_pipe(const std::vector<Record> &log, uint8_t pipe)
{
    std::vector<Record> out;
    for (const auto &r : log)
        if (r.op == Record::Op::Bulk && r.pipe == pipe)
            out.push_back(r);
    return out;
}

inline uint16_t w_value(const Record &r)
{
    return static_cast<uint16_t>(r.setup[2] | r.setup[3] << 8);
}
inline uint16_t w_length(const Record &r)
{
    return static_cast<uint16_t>(r.setup[6] | r.setup[7] << 8);
}

// A control record in short form: request, wValue, wLength (e.g. "A0 E600 1").
inline std::string brief(const Record &r)
{
    char s[32];
    std::snprintf(s, sizeof s, "%02X %04X %u", r.setup[1], w_value(r), w_length(r));
    return s;
}

}  // namespace tarviktest

#endif
