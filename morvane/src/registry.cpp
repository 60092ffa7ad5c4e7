// The registry store file.
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace morvane::registry {

namespace {

// Reads the store in one pass per open_key call, keeping nothing between calls. The wanted path
// and the path in a key line are split into trimmed components, and the wanted one is compared as
// a prefix, so a deeper key also proves that its parents exist. The component just after that
// prefix is a direct subkey. A malformed line anywhere discards the result, even after the key was
// found.
std::string trim(const std::string &s)
{
    const char *blank = " \t\r";
    const size_t b = s.find_first_not_of(blank);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blank) - b + 1);
}

std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('\\', at);
        if (end == std::string::npos)
            end = path.size();
        std::string c = trim(path.substr(at, end - at));
        // Empty pieces are dropped, so "\Drivers\USB" and "Drivers\USB\" both yield Drivers and
        // USB.
        if (!c.empty())
            out.push_back(c);
        at = end + 1;
    }
    return out;
}

bool same_name(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string store_path()
{
    const char *env = std::getenv(kStoreVariable);
    return env && *env ? env : kDefaultStore;
}

std::optional<Key> open_key(const std::string &store, const std::string &path)
{
    std::ifstream file(store, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::vector<std::string> want = components(path);
    bool found = false, in_key = false;
    std::vector<std::string> subkeys;
    std::string line;
    while (std::getline(file, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return std::nullopt;
            const std::vector<std::string> key = components(line.substr(1, line.size() - 2));
            if (key.empty())
                return std::nullopt;
            // Set for a key that does not match too, since value lines under it are still valid.
            in_key = true;
            // The size test comes first: std::equal would read past the end of a shorter key.
            if (key.size() < want.size() ||
                !std::equal(want.begin(), want.end(), key.begin(), same_name))
                continue;
            found = true;
            if (key.size() > want.size()) {
                const std::string &child = key[want.size()];
                auto known = [&](const std::string &s) { return same_name(s, child); };
                if (std::none_of(subkeys.begin(), subkeys.end(), known))
                    subkeys.push_back(child);
            }
            continue;
        }
        if (!in_key || line.find('=') == std::string::npos || line[0] == '=')
            return std::nullopt;
    }
    // getline also stops on a read error; bad() tells that from the end of the file, so a partial
    // list is not returned.
    if (file.bad() || !found)
        return std::nullopt;
    return Key(std::move(subkeys));
}

}  // namespace morvane::registry
