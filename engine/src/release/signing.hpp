// Ed25519 keys and signatures (OpenSSL), and the canonical bytes a signature covers.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelo {

// A private key; its public half is `public_hex()`, its name in metadata `key_id()`.
class SigningKey {
  public:
    [[nodiscard]] static SigningKey generate();
    // Reads a PEM file written by `save`; throws std::runtime_error.
    [[nodiscard]] static SigningKey load(const std::filesystem::path& file);
    // Writes the key as PEM, readable by its owner only; refuses to replace a file.
    void save(const std::filesystem::path& file) const;

    [[nodiscard]] std::string public_hex() const;
    [[nodiscard]] std::string key_id() const;
    // The signature of the bytes, as lower-case hex.
    [[nodiscard]] std::string sign(std::string_view bytes) const;

  private:
    struct Key;
    explicit SigningKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    std::shared_ptr<Key> key_;
};

// True when `signature_hex` is a valid Ed25519 signature of the bytes by `public_hex`.
[[nodiscard]] bool verify_signature(std::string_view public_hex, std::string_view bytes,
                                    std::string_view signature_hex);

// The name of a public key in metadata: the SHA-256 of its raw bytes, hex.
[[nodiscard]] std::string key_id_of(std::string_view public_hex);

// What is signed: the compact dump of a JSON value (members sorted by name), so signer and
// verifier agree on the bytes whatever the file's layout.
[[nodiscard]] std::string canonical_bytes(const nlohmann::json& value);

}  // namespace kelo
