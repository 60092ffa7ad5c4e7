// The registry store, the configured vendor id and the match table built from the sensor
// registrations.
#include <gtest/gtest.h>

#include "morvane_internal.h"
#include "morvane_test_util.h"
#include "registry.h"

using namespace morvane;
using morvanetest::TempRegistry;

namespace {

// Checks how registration text becomes USB match entries, one stage at a time: a store file is
// parsed and a key opened, the vendor id is read from the environment, and match_table turns
// subkey names into vendor and product pairs. The store tests write real files through
// TempRegistry and the vendor test sets an environment variable, while the table test builds a
// registry::Key straight from a list of names and needs no file.
std::vector<std::string> names(const registry::Key &k)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < k.subkey_count(); ++i)
        out.push_back(k.subkey(i));
    return out;
}

TEST(Registry, SubkeysInTheOrderTheStoreNamesThem)
{
    // Lines may end in CRLF or LF, blanks around a key line and a leading backslash are dropped,
    // and # and ; start comments. Path parts compare without regard to case, so the third key line
    // adds no second 4617_4097. They also compare whole, so LoadClientsX is not taken for
    // LoadClients.
    TempRegistry store(
        "# registrations\r\n"
        "\r\n"
        "  [\\Drivers\\USB\\LoadClients\\4617_4097\\Default\\Default\\PowerSensor]  \r\n"
        "Dll = morvane\r\n"
        "; the second sensor\n"
        "[Drivers\\USB\\LoadClients\\1234_5]\n"
        "[drivers\\usb\\loadclients\\4617_4097\\Other]\n"
        "[Drivers\\USB\\LoadClients\\4617_4097_b]\n"
        "[Drivers\\USB\\Other\\9_9]\n"
        "[Drivers\\USB\\LoadClientsX\\8_8]\n");
    auto key = registry::open_key(store.path(), kClientsKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(names(*key), (std::vector<std::string>{"4617_4097", "1234_5", "4617_4097_b"}));

    // A key that only has subkeys exists; one that only names itself has none.
    auto usb = registry::open_key(store.path(), "Drivers\\USB");
    ASSERT_TRUE(usb);
    EXPECT_EQ(names(*usb), (std::vector<std::string>{"LoadClients", "Other", "LoadClientsX"}));
    auto leaf = registry::open_key(store.path(), "\\Drivers\\USB\\LoadClients\\1234_5");
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->subkey_count(), 0u);

    setenv("RF_REGISTRY", "", 1);
    EXPECT_EQ(registry::store_path(), "/etc/rfcore/registry");
}

// The last four stores hold a valid clients key and fail because of another line: one malformed
// line spoils the whole file, whether it stands before or after the key asked for.
TEST(Registry, StoresThatCannotBeOpened)
{
    struct Case {
        const char *what;
        const char *contents;  // nullptr: no file
    } cases[] = {
        {"no file", nullptr},
        {"no such key", "[Drivers\\USB\\Other\\1_2]\n"},
        {"an empty store", ""},
        {"a key line without its bracket", "[Drivers\\USB\\LoadClients\\1_2\n"},
        {"a line that is neither key nor value",
         "[Drivers\\USB\\LoadClients\\1_2]\nDrivers\\USB\n"},
        {"a value before the first key", "Dll = x\n[Drivers\\USB\\LoadClients\\1_2]\n"},
        {"a value without a name", "[Drivers\\USB\\LoadClients\\1_2]\n= x\n"},
        {"an empty key path", "[Drivers\\USB\\LoadClients\\1_2]\n[\\]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempRegistry store(c.contents ? c.contents : "");
        std::string path = c.contents ? store.path() : store.path() + ".missing";
        EXPECT_FALSE(registry::open_key(path, kClientsKey));
    }
}

// Valid are decimal or 0x hex numbers from 1 to 65535 with nothing before or after them. A number
// too long for 64 bits is refused, not wrapped. -1 lies outside the range, so it can stand for no
// value.
TEST(Registry, ConfiguredVendor)
{
    struct Case {
        const char *value;  // nullptr: unset
        int want;           // -1: not valid
    } cases[] = {
        {nullptr, 0x1209},  {"", 0x1209},       {"4617", 4617},
        {"0x1209", 0x1209}, {"0XabCD", 0xABCD}, {"65535", 65535},
        {"1", 1},           {"0", -1},          {"65536", -1},
        {"0x10000", -1},    {"0x", -1},         {"12a", -1},
        {" 12", -1},        {"-5", -1},         {"99999999999999999999", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv(kVendorVariable, c.value, 1);
        else
            unsetenv(kVendorVariable);
        auto v = configured_vendor();
        EXPECT_EQ(v ? *v : -1, c.want);
    }
    unsetenv(kVendorVariable);
}

TEST(Registry, MatchTableFromTheRegistrations)
{
    const std::string long_name = "4617_7" + std::string(194, 'x');  // 200 characters
    // Both numbers are cut to 16 bits: 70153 - 65536 = 4617 and 70000 - 65536 = 4464. The name
    // limit counts characters, not bytes: 199 characters and the two-byte U+00B5 are 201 bytes and
    // pass, while 201 characters do not. The two passing names give equal entries, and both stay
    // in the table.
    struct Case {
        const char *what;
        std::vector<std::string> keys;
        uint16_t vendor;
        std::vector<std::pair<uint16_t, uint16_t>> want;
    } cases[] = {
        {"only the configured vendor",
         {"4617_4097", "4618_1", "4617_12"},
         4617,
         {{4617, 4097}, {4617, 12}}},
        {"no registration of the vendor", {"4618_1", "2391_5"}, 4617, {}},
        {"the vendor number's low 16 bits", {"70153_5"}, 4617, {{4617, 5}}},
        {"the product's low 16 bits", {"4617_70000"}, 4617, {{4617, 4464}}},
        {"text after the product", {"4617_12 spare", "4617_13_b"}, 4617, {{4617, 12}, {4617, 13}}},
        {"a vendor of any digit count", {"957_1234", "00957_8"}, 957, {{957, 1234}, {957, 8}}},
        {"not vendor_product",
         {"4617", "4617_", "4617-12", "_4617_1", "x4617_1", "4617 _1", "4617_x1"},
         4617,
         {}},
        {"200 characters, and one more",
         {long_name, long_name + "x", long_name.substr(0, 199) + "\xC2\xB5"},
         4617,
         {{4617, 7}, {4617, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto table = match_table(registry::Key(c.keys), c.vendor);
        std::vector<std::pair<uint16_t, uint16_t>> got;
        for (const auto &e : table) {
            EXPECT_EQ(
                std::vector<uint8_t>({e.device_class, e.device_subclass, e.interface_class,
                                      e.interface_subclass, e.interface_protocol, e.reserved}),
                std::vector<uint8_t>(6, 0));
            got.emplace_back(e.vendor_id, e.product_id);
        }
        EXPECT_EQ(got, c.want);
    }

    // More than 50 registrations: the first 50 are used.
    std::vector<std::string> many;
    // Multiples of 7 go to vendor 1. Up to 58 there are eight of them and 50 matches, so 58 is the
    // last product. A limit on names read, not on matches, would stop at 50 with only 43 entries.
    for (int i = 1; i <= 60; ++i)
        many.push_back(i % 7 ? "4617_" + std::to_string(i) : "1_1");
    auto table = match_table(registry::Key(many), 4617);
    ASSERT_EQ(table.size(), 50u);
    EXPECT_EQ(table.front().product_id, 1);
    EXPECT_EQ(table.back().product_id, 58);
}

}  // namespace
