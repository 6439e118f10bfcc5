#pragma once
// minisign public keys and signatures (Ed25519), legacy "Ed" and prehashed "ED" (BLAKE2b-512).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// Decodes a public key given as base64 of the public key file (comment line + key line).
// Throws UpdateError when it is not one.
MinisignPublicKey decodePublicKey(const std::string& base64OfKeyFile);

// Reads the key line of a public key file's text (the line after the untrusted comment, or the
// only line). Throws UpdateError.
MinisignPublicKey parsePublicKeyFile(std::string_view keyFileText);

// Checks `data` against `base64OfSignatureFile` (base64 of the whole signature file): the key id,
// the signature over the data (or its BLAKE2b-512 hash) and the global signature over the
// signature and the trusted comment. Returns the trusted comment, which then holds too. Throws
// UpdateError when anything does not hold.
std::string verifySignature(const MinisignPublicKey& key, std::string_view data,
                            const std::string& base64OfSignatureFile);

// Base64 (standard alphabet, padded) to bytes; line breaks and spaces are skipped. Throws
// UpdateError with `what` in its text.
std::string decodeBase64(std::string_view text, const char* what);

}  // namespace kestro::updater
