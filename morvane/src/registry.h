// The registry store: the keys of the machine's configuration (HKEY_LOCAL_MACHINE) that the
// link reads, kept in one text file.
//
// Format (UTF-8, one item per line, surrounding blanks ignored, LF or CRLF line ends):
//   # comment            (also "; comment"); blank lines are ignored
//   [Drivers\USB\LoadClients\4617_4097]
//                        a key line: the key's path, components separated by backslashes
//                        (a leading backslash is optional). It creates the key and every key
//                        above it. Names compare without regard to ASCII case.
//   Dll = morvane        a value line (name = value) of the key above it; values are kept
//                        for the registrations' own sake, the link reads none
// Any other line, or a value line before the first key line, makes the store unreadable.
// The subkeys of a key are listed in the order the file first names them.
//
// The store is the file named by the environment variable RF_REGISTRY, else
// /etc/rfcore/registry.
#ifndef MORVANE_REGISTRY_H
#define MORVANE_REGISTRY_H

#include <optional>
#include <string>
#include <vector>

namespace morvane::registry {

constexpr char kStoreVariable[] = "RF_REGISTRY";
constexpr char kDefaultStore[] = "/etc/rfcore/registry";

// The file the store is read from.
std::string store_path();

// A key opened for reading: the names of its direct subkeys.
class Key {
public:
    explicit Key(std::vector<std::string> subkeys) : subkeys_(std::move(subkeys)) {}
    size_t subkey_count() const { return subkeys_.size(); }
    const std::string &subkey(size_t index) const { return subkeys_.at(index); }

private:
    std::vector<std::string> subkeys_;
};

// Opens the key at path (e.g. "\Drivers\USB\LoadClients") of the store file. Nothing when
// the file cannot be read or does not follow the format, or when it has no such key.
[[nodiscard]] std::optional<Key> open_key(const std::string &store, const std::string &path);

}  // namespace morvane::registry

#endif
