// The checks that keep names from the command line, the catalogue and archives inside the
// engine's folders.
#include "disk/paths.hpp"

#include "engine_process.hpp"
#include "release/catalog.hpp"

namespace kelo::test {
namespace {

TEST(SafeRelativePath, AcceptsOnlyNamesThatStayInside) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"README.txt", "README.txt"},
        {"lib/core.bin", "lib/core.bin"},
        {"./lib//core.bin", "lib/core.bin"},
        {"share/templates/", "share/templates"},
        {"../escape", std::nullopt},
        {"lib/../../escape", std::nullopt},
        {"lib/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(safe_relative_path(raw), expected) << raw;
}

// One engine build runs from the build tree and from the package: where it finds its release
// follows from where it runs.
TEST(ShippedFolder, LiesInTheSharePartOfThePrefixTheEngineRunsFrom) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/work/checkout/build/bin", "/work/checkout/build/share/kelo-office-installer"},
        {"/usr/lib/kelo-office-installer", "/usr/share/kelo-office-installer"},
        {"/opt/kelo/lib/kelo-office-installer/", "/opt/kelo/share/kelo-office-installer"},
        // Only an install's private folder counts as one: a folder of that name elsewhere is not.
        {"/home/u/kelo-office-installer", "/home/u/share/kelo-office-installer"},
        {"/tmp/test/build/bin", "/tmp/test/build/share/kelo-office-installer"},
    };
    for (const auto& [engine_folder, expected] : cases)
        EXPECT_EQ(shipped_folder_of(engine_folder), expected) << engine_folder;
}

TEST(AppNames, IdsVersionsAndFolderNamesAreChecked) {
    for (const auto* id : {"scribo", "a", "kelo-2"}) EXPECT_TRUE(is_valid_app_id(id)) << id;
    for (const auto* id : {"", "../x", "Scribo", "-x", "x-", "a/b", "a,b", "a b"})
        EXPECT_FALSE(is_valid_app_id(id)) << id;
    for (const auto* v : {"6.0", "11.0.1", "2.3-beta+1"}) EXPECT_TRUE(is_valid_version(v)) << v;
    for (const auto* v : {"", "../6", "6/0", ".6"}) EXPECT_FALSE(is_valid_version(v)) << v;
    for (const auto* n : {"Kelo Scribo", "Kelo Pagino 2"}) EXPECT_TRUE(is_safe_folder_name(n)) << n;
    for (const auto* n : {"", ".", "..", "../x", "a/b", "a\\b", ".hidden", "tab\tname"})
        EXPECT_FALSE(is_safe_folder_name(n)) << n;
}

TEST(CompareVersions, ComparesDottedPartsAsNumbers) {
    const std::vector<std::tuple<std::string, std::string, int>> cases{
        {"6.0", "6.0", 0},  {"6", "6.0", 0},      {"6.0", "7.0", -1},         {"11.0", "9.9", 1},
        {"6.10", "6.9", 1}, {"2.3", "2.3.1", -1}, {"5.0-beta", "5.0-rc", -1},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
        EXPECT_EQ(compare_versions(b, a), -expected) << b << " vs " << a;
    }
}

TEST(Catalog, RefusesEntriesThatCouldLeadOutsideItsFolders) {
    const auto good = read_json(built_catalog());
    ASSERT_NO_THROW(std::ignore = parse_catalog(good, "/base"));
    const std::vector<std::pair<std::string, std::function<void(Json&)>>> cases{
        {"id with ..", [](Json& a) { a["id"] = "../../x"; }},
        {"display name with a slash", [](Json& a) { a["displayName"] = "../Kelo"; }},
        {"hidden display name", [](Json& a) { a["displayName"] = ".kelo"; }},
        {"version with a slash", [](Json& a) { a["latestVersion"] = "6/../../0"; }},
        {"short checksum", [](Json& a) { a["sha256"] = "abc"; }},
        {"negative size", [](Json& a) { a["sizeBytes"] = -1; }},
        {"missing package", [](Json& a) { a.erase("package"); }},
    };
    for (const auto& [name, edit] : cases) {
        auto catalog = good;
        edit(catalog["apps"][0]);
        EXPECT_THROW(std::ignore = parse_catalog(catalog, "/base"), CatalogError) << name;
    }
    auto twice = good;
    twice["apps"][1]["id"] = "scribo";
    EXPECT_THROW(std::ignore = parse_catalog(twice, "/base"), CatalogError);
}

}  // namespace
}  // namespace kelo::test
