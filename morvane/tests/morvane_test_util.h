// Test helpers for morvane: a temporary registry store, UTF-16 strings and a sensor on the
// simulated bench.
#ifndef MORVANE_TEST_UTIL_H
#define MORVANE_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "morvane.h"

namespace morvanetest {

// A registry store in a private temporary directory, named by RF_REGISTRY while the object
// lives.
class TempRegistry {
public:
    explicit TempRegistry(const std::string &contents)
    {
        char dir[] = "/tmp/morvane-test-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        dir_ = dir;
        path_ = dir_ + "/registry";
        write(contents);
        setenv("RF_REGISTRY", path_.c_str(), 1);
    }
    ~TempRegistry()
    {
        unsetenv("RF_REGISTRY");
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    TempRegistry(const TempRegistry &) = delete;
    TempRegistry &operator=(const TempRegistry &) = delete;

    void write(const std::string &contents) const
    {
        std::ofstream(path_, std::ios::binary) << contents;
    }
    const std::string &path() const { return path_; }

private:
    std::string dir_, path_;
};

// The store with one registration per key name.
inline std::string clients(const std::vector<std::string> &names)
{
    std::string s = "# sensor registrations\n";
    for (const auto &n : names)
        s += "[Drivers\\USB\\LoadClients\\" + n +
             "\\Default\\Default\\PowerSensor]\nDll = morvane\n";
    return s;
}

// ASCII text as a terminated UTF-16 string.
inline std::vector<uint16_t> u16(const std::string &ascii)
{
    std::vector<uint16_t> w(ascii.begin(), ascii.end());
    w.push_back(0);
    return w;
}

inline std::string ascii(const uint16_t *w)
{
    std::string s;
    for (; *w; ++w)
        s += static_cast<char>(*w);
    return s;
}

// exeScpiCmd with ASCII text; *answer (when given) receives the answer.
inline int scpi(const std::string &command, std::string *answer = nullptr)
{
    std::vector<uint16_t> out(1002, 0xAAAA);
    int rc = exeScpiCmd(u16(command).data(), out.data());
    if (answer)
        *answer = out[0] == 0xAAAA ? "<untouched>" : ascii(out.data());
    return rc;
}

}  // namespace morvanetest

#endif
