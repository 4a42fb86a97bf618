// The services shared code takes from the platform seam, and the formats built on them:
// UTC times as the release's metadata writes them, loopback addresses, hex.
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release/hex.hpp"
#include "release/metadata.hpp"

namespace kelo::test {
namespace {

TEST(UtcTime, ReadsWhatTheMetadataWritesAndRefusesDatesThatDoNotExist) {
    // An empty `seconds` marks text that must be refused. For the leap day, 2028 starts at
    // 1830297600, and 59 days of 86400 seconds lead to 1835395200.
    const struct {
        const char* text;
        std::optional<std::time_t> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2027-01-04T09:30:00Z", 1799055000},
        {"2028-02-29", 1835395200},  // a leap day, at midnight
        {"2027-02-29", std::nullopt},
        {"2027-02-30T00:00:00Z", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"2027-01-04T24:00:00Z", std::nullopt},
        {"2027-01-04T09:30:00", std::nullopt},
        {"2027-1-4", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_utc_time(c.text), c.seconds) << c.text;
        // `c.seconds` tests for presence, not for a nonzero value, so the epoch's 0 is formatted
        // too. Length 20 picks the full form; a date alone has 10 characters and would not come
        // back unchanged.
        if (c.seconds && std::string(c.text).size() == 20) {
            EXPECT_EQ(format_utc_time(*c.seconds), c.text);
        }
    }
}

TEST(LoopbackAddress, IsOnlyANumericAddressOfThisComputer) {
    // The whole 127.x.x.x range counts, and ::1 in its short and long spelling. Names and the
    // IPv4-mapped form are refused, as is a host that merely begins with 127.0.0.1.
    for (const char* host : {"127.0.0.1", "127.255.3.4", "::1", "0:0:0:0:0:0:0:1"})
        EXPECT_TRUE(platform::is_loopback_address(host)) << host;
    for (const char* host : {"128.0.0.1", "10.0.0.1", "::2", "::ffff:127.0.0.1", "localhost",
                             "127.0.0.1.example.com", ""})
        EXPECT_FALSE(platform::is_loopback_address(host)) << host;
}

TEST(Hex, RoundTripsBytesAndRefusesWhatIsNotLowerCaseHexOfWholeBytes) {
    // 0x00 and 0x0f show that leading zeros are kept: two digits per byte.
    const std::vector<unsigned char> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(to_hex(bytes.data(), bytes.size()), "000fa5ff");
    std::vector<unsigned char> out;
    ASSERT_TRUE(from_hex("000fa5ff", out));
    EXPECT_EQ(out, bytes);
    for (const char* bad : {"0", "0g", "AB", " 00"}) EXPECT_FALSE(from_hex(bad, out)) << bad;
}

}  // namespace
}  // namespace kelo::test
