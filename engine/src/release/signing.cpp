/*
 * Makes, stores and uses Ed25519 keys through OpenSSL, with public keys and signatures passed
 * around as hex text. A SigningKey comes from generate or load, and its copies share one private
 * key. Signing works from that key, while verify_signature and key_id_of need just the public hex.
 * Failures on the private side throw std::runtime_error; malformed hex gives false or an empty id
 * instead.
 */
#include "release/signing.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/file.hpp"
#include "release/hex.hpp"
#include "release/sha256.hpp"

namespace kelo {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

}  // namespace

struct SigningKey::Key {
    Pkey pkey;
};

SigningKey SigningKey::generate() {
    Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey) throw std::runtime_error("cannot make an Ed25519 key");
    return SigningKey(std::make_shared<Key>(Key{std::move(pkey)}));
}

SigningKey SigningKey::load(const std::filesystem::path& file) {
    const auto in = platform::open_file(file, platform::OpenMode::Read);
    if (!in) throw std::runtime_error("cannot read the key " + file.string());
    Pkey pkey(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    // PEM can hold other key types, such as RSA, while the 32-byte and 64-byte buffers below fit
    // Ed25519.
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("not an Ed25519 private key: " + file.string());
    return SigningKey(std::make_shared<Key>(Key{std::move(pkey)}));
}

void SigningKey::save(const std::filesystem::path& file) const {
    // Created for its owner only, and never over an existing key.
    const auto out = platform::open_file(file, platform::OpenMode::CreatePrivate);
    if (!out) throw std::runtime_error("cannot create the key file " + file.string());
    // No cipher is given, so the PEM is unencrypted and the file's permissions are what guard it.
    // The flush brings out write errors that would otherwise wait in the stdio buffer.
    if (PEM_write_PrivateKey(out.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        std::fflush(out.get()) != 0)
        throw std::runtime_error("cannot write the key file " + file.string());
}

std::string SigningKey::public_hex() const {
    std::array<unsigned char, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), raw.data(), &size) != 1)
        throw std::runtime_error("cannot read a public key");
    return to_hex(raw.data(), size);
}

std::string SigningKey::key_id() const { return key_id_of(public_hex()); }

std::string SigningKey::sign(std::string_view bytes) const {
    MdCtx ctx(EVP_MD_CTX_new());
    std::array<unsigned char, 64> signature{};
    std::size_t size = signature.size();
    // The digest argument stays null because Ed25519 does its own hashing, and the whole message
    // must go in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw std::runtime_error("cannot sign");
    return to_hex(signature.data(), size);
}

bool verify_signature(std::string_view public_hex, std::string_view bytes,
                      std::string_view signature_hex) {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> signature;
    if (!from_hex(public_hex, raw) || raw.size() != 32 || !from_hex(signature_hex, signature) ||
        signature.size() != 64)
        return false;
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and other values for errors, so nothing but
    // 1 may count as valid.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) == 1;
}

std::string key_id_of(std::string_view public_hex) {
    std::vector<unsigned char> raw;
    // The digest covers the decoded bytes; hashing the hex text itself would give another id.
    if (!from_hex(public_hex, raw)) return {};
    Sha256 sha;
    sha.update(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    return sha.hex_digest();
}

// {"b": 1, "a": 2} gives {"a":2,"b":1}, while arrays keep their order. dump throws on strings that
// are not valid UTF-8.
std::string canonical_bytes(const nlohmann::json& value) { return value.dump(); }

}  // namespace kelo
