// The trust rules in-process, against documents crafted here with keys of the test's own:
// thresholds, key counting, bounded numbers, the chain of roots and catalogue versions.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "release/metadata.hpp"
#include "release/signing.hpp"

namespace kelo::test {
namespace {

using Json = nlohmann::json;

// Makes one signature entry per element of signers, in order and without removing duplicates, so a
// test can pass the same key twice to get two entries with one key id. An empty list gives an
// envelope with an empty signatures array. Each signature covers the canonical bytes of
// signed_doc, so any odd value must be put in the document before this call.
Json envelope(const Json& signed_doc, const std::vector<const SigningKey*>& signers) {
    Json signatures = Json::array();
    for (const auto* key : signers)
        signatures.push_back(
            {{"keyid", key->key_id()}, {"sig", key->sign(canonical_bytes(signed_doc))}});
    return {{"signed", signed_doc}, {"signatures", signatures}};
}

// The threshold is passed as Json, not as an integer, so that tests can put a negative number, a
// fraction or a string where a count belongs.
Json role(const std::vector<const SigningKey*>& keys, const Json& threshold) {
    Json ids = Json::array();
    for (const auto* key : keys) ids.push_back(key->key_id());
    return {{"keyids", ids}, {"threshold", threshold}};
}

// The threshold argument goes to the catalog role only; the root role is fixed at 1, so one root
// key's signature is enough for the root itself. Keys are stored by id, so a key given in both
// lists appears once.
Json root_doc(std::int64_t version, const std::vector<const SigningKey*>& root_keys,
              const std::vector<const SigningKey*>& catalog_keys, const Json& threshold = 1) {
    Json keys = Json::object();
    for (const auto* key : root_keys) keys[key->key_id()] = key->public_hex();
    for (const auto* key : catalog_keys) keys[key->key_id()] = key->public_hex();
    return {{"type", "root"},
            {"version", version},
            {"expires", "2099-01-01T00:00:00Z"},
            {"keys", keys},
            {"roles", {{"root", role(root_keys, 1)}, {"catalog", role(catalog_keys, threshold)}}}};
}

// Version and size are Json for the same reason as the threshold in role(). The defaults make a
// catalogue that is accepted, which lets a test change one value and blame the refusal on it.
Json catalog_doc(const Json& version = 1, const Json& size = 1000) {
    return {{"type", "catalog"},
            {"version", version},
            {"expires", "2099-01-01T00:00:00Z"},
            {"apps",
             {{{"id", "vistro"},
               {"displayName", "Kelo Vistro"},
               {"descriptionCode", "VISTRO"},
               {"latestVersion", "5.0"},
               {"webUrl", "https://example.org"},
               {"package", "packages/vistro-5.0.tar.gz"},
               {"sizeBytes", size},
               {"sha256", std::string(64, 'a')}}}}};
}

// The code a refusal carries, or "" when the document is taken.
std::string refusal(const std::function<void()>& verify) {
    // Only MetadataError is turned into a code. Any other exception, such as a type error from the
    // JSON library, passes through and fails the test.
    try {
        verify();
        return "";
    } catch (const MetadataError& e) {
        return std::string(text(e.code()));
    }
}

class Trust : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so these keys are generated afresh and no
    // test depends on another's.
    SigningKey rootKey_ = SigningKey::generate();
    SigningKey a_ = SigningKey::generate();
    SigningKey b_ = SigningKey::generate();
};

TEST_F(Trust, AThresholdCountsDistinctKeysOnly) {
    // Both a_ and b_ hold the catalog role and two of them must sign.
    const auto root = parse_root(envelope(root_doc(1, {&rootKey_}, {&a_, &b_}, 2), {&rootKey_}));
    const auto doc = catalog_doc();
    struct Case {
        const char* name;
        std::vector<const SigningKey*> signers;
        const char* code;
    };
    // The first case carries two signatures but one distinct key, so it counts 1 of 2. In the
    // third, rootKey_ is listed among the root's keys but not in the catalog role, so only a_
    // counts.
    for (const auto& c : {Case{"one key twice", {&a_, &a_}, "SIGNATURE_FAILED"},
                          Case{"one key", {&b_}, "SIGNATURE_FAILED"},
                          Case{"a key of no role", {&a_, &rootKey_}, "SIGNATURE_FAILED"},
                          Case{"two keys", {&a_, &b_}, ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { std::ignore = verify_catalog(root, envelope(doc, c.signers)); }),
                  c.code);
    }
}

TEST_F(Trust, NumbersOfSignedMetadataAreBoundedUnsignedWholeNumbers) {
    // 2^32 + 1 must not read as 1; nor anything but a whole number from 1 to the keys named.
    for (const Json& threshold : {Json(4294967297ULL), Json(-1), Json(1.0), Json("1"), Json(0),
                                  Json(3), Json(18446744073709551615ULL)}) {
        SCOPED_TRACE(threshold.dump());
        // Cut to 32 bits, 4294967297 would become 1, and 3 exceeds the two keys named. The
        // envelope is properly signed by rootKey_, so the refusal comes from the threshold and not
        // from a signature.
        EXPECT_EQ(refusal([&] {
                      std::ignore = parse_root(
                          envelope(root_doc(1, {&rootKey_}, {&a_, &b_}, threshold), {&rootKey_}));
                  }),
                  "METADATA_INVALID");
    }
    const auto root = parse_root(envelope(root_doc(1, {&rootKey_}, {&a_}), {&rootKey_}));
    // (A pair, not a structured binding: clang 14, which builds the sanitizer tree, cannot
    // capture a binding in a lambda.)
    for (const auto& numbers :
         std::vector<std::pair<Json, Json>>{{Json(18446744073709551615ULL), Json(1000)},
                                            {Json(0), Json(1000)},
                                            {Json(2.5), Json(1000)},
                                            {Json(1), Json(-5)},
                                            {Json(1), Json(18446744073709551615ULL)},
                                            {Json(1), Json(10.5)}}) {
        SCOPED_TRACE(numbers.first.dump() + " " + numbers.second.dump());
        // The signature by a_ meets the threshold of 1, so METADATA_INVALID here is about the
        // version (first three pairs) or the size (last three).
        EXPECT_EQ(refusal([&] {
                      std::ignore = verify_catalog(
                          root, envelope(catalog_doc(numbers.first, numbers.second), {&a_}));
                  }),
                  "METADATA_INVALID");
    }
    // The control: the same root and signer with version 1 and size 1000 are accepted.
    EXPECT_EQ(refusal([&] { std::ignore = verify_catalog(root, envelope(catalog_doc(), {&a_})); }),
              "");
}

TEST_F(Trust, ARootFollowsOnlyItsPredecessorSignedByBoth) {
    const auto first = parse_root(envelope(root_doc(1, {&rootKey_}, {&a_}), {&rootKey_}));
    const auto next_key = SigningKey::generate();
    // Version 2 replaces both roles' keys: next_key takes over from rootKey_, and b_ from a_.
    const auto next = root_doc(2, {&next_key}, {&b_});
    struct Case {
        const char* name;
        Json document;
        const char* code;
    };
    // The last case has both signatures, so only its version is at fault: 3 does not follow 1.
    for (const auto& c :
         {Case{"by both", envelope(next, {&rootKey_, &next_key}), ""},
          Case{"by its own keys only", envelope(next, {&next_key}), "SIGNATURE_FAILED"},
          Case{"by the old keys only", envelope(next, {&rootKey_}), "SIGNATURE_FAILED"},
          Case{"a version skipped",
               envelope(root_doc(3, {&next_key}, {&b_}), {&rootKey_, &next_key}),
               "METADATA_INVALID"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { std::ignore = verify_next_root(first, c.document); }), c.code);
    }
}

// A member of the wrong kind is a refusal like any other, never an exception of the JSON
// library's that ends the engine's run (found by the fuzzer: a root whose "type" is an object).
TEST_F(Trust, MembersOfTheWrongKindAreRefused) {
    auto root_of_odd_type = root_doc(1, {&rootKey_}, {&a_});
    // Changed before envelope() signs it, so the signature matches the odd document and the type
    // alone is refused.
    root_of_odd_type["type"] = Json{{"root", 1}};
    EXPECT_EQ(refusal([&] { std::ignore = parse_root(envelope(root_of_odd_type, {&rootKey_})); }),
              "METADATA_INVALID");

    const auto root = parse_root(envelope(root_doc(1, {&rootKey_}, {&a_}), {&rootKey_}));
    auto odd_url = catalog_doc();
    odd_url["downloadUrl"] = 5;
    EXPECT_EQ(refusal([&] { std::ignore = verify_catalog(root, envelope(odd_url, {&a_})); }),
              "METADATA_INVALID");

    // A signature of the wrong shape counts for nothing; the others still count.
    const auto signed_by_a = envelope(catalog_doc(), {&a_});
    struct Case {
        const char* name;
        Json odd;
        bool alsoSignedByA;
        const char* code;
    };
    // With a threshold of 1, a_'s good signature carries the first case despite the odd entry next
    // to it. The other two have no countable signature, so they end as SIGNATURE_FAILED, not
    // METADATA_INVALID.
    for (const auto& c :
         {Case{"a numeric key id beside a good signature", {{"keyid", 5}, {"sig", "00"}}, true, ""},
          Case{"a signature that is a number",
               {{"keyid", a_.key_id()}, {"sig", 7}},
               false,
               "SIGNATURE_FAILED"},
          Case{"no key id", {{"sig", "00"}}, false, "SIGNATURE_FAILED"}}) {
        SCOPED_TRACE(c.name);
        // A copy, so the entry appended below does not carry over into the next case.
        auto document = c.alsoSignedByA ? signed_by_a : envelope(catalog_doc(), {});
        document["signatures"].push_back(c.odd);
        EXPECT_EQ(refusal([&] { std::ignore = verify_catalog(root, document); }), c.code);
    }

    // The freshness document is signed with the catalogue key, a_; an array as its type must give
    // a refusal code too.
    auto freshness = Json{{"type", Json::array()}, {"version", 1}};
    EXPECT_EQ(refusal([&] { std::ignore = verify_timestamp(root, envelope(freshness, {&a_})); }),
              "METADATA_INVALID");
}

}  // namespace
}  // namespace kelo::test
