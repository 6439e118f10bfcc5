/*
 * Decodes minisign keys and signature files and checks a package against them with libsodium. Keys
 * and signatures arrive in two layers of base64: the outer one wraps the whole text file, the
 * inner one is a line within it. Verification goes from cheap to costly: file shape, sizes,
 * algorithm, key id, then the signature over the data, and last the one over the trusted comment.
 * Each failed step throws, so a returned comment means that all of them passed.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "updater/error.h"
#include "util/text.h"

namespace kestro::updater {
namespace {

using util::trim;

// Both layouts begin with two algorithm bytes and an eight-byte key id; the 32-byte key or the
// 64-byte signature therefore starts at offset 10.
constexpr size_t kKeyBytes = 2 + 8 + 32;
constexpr size_t kSigBytes = 2 + 8 + 64;
constexpr char kTrustedPrefix[] = "trusted comment: ";
constexpr char kUntrustedPrefix[] = "untrusted comment:";

// sodium_init returns 1 when it has already run, so repeated calls are harmless and only a
// negative result is a failure.
void ensureSodium() {
  if (sodium_init() < 0) throw UpdateError("the signature library could not start");
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Lines without their "\r\n" / "\n" ends.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The views point into `text`, which must outlive them. Empty lines are kept, so line positions
  // hold, but a final line break adds no extra line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string hex(const std::array<std::uint8_t, 8>& id) {
  // minisign shows key ids as the little-endian 64-bit number in upper-case hex.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Counting down prints the last byte first: the bytes 01 00 00 00 00 00 00 00 become
  // "0000000000000001". The test comes before the decrement takes effect because an unsigned index
  // cannot go below zero.
  for (size_t i = id.size(); i-- > 0;) {
    out.push_back(digits[id[i] >> 4]);
    out.push_back(digits[id[i] & 15]);
  }
  return out;
}

}  // namespace

std::string decodeBase64(std::string_view text, const char* what) {
  ensureSodium();
  // An upper bound, cut to the real length below. Every four characters give three bytes and the
  // extra three cover a remainder: 56 characters reserve 45 bytes and yield at most 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still report success, so
  // the end must also be compared with the end of the input.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    throw UpdateError(std::string(what) + " is not valid base64");
  out.resize(length);
  return out;
}

MinisignPublicKey parsePublicKeyFile(std::string_view keyFileText) {
  std::string_view keyLine;
  // The first line that is neither empty nor an untrusted comment is taken as the key; later lines
  // are not looked at.
  for (std::string_view line : splitLines(keyFileText)) {
    line = trim(line);
    if (line.empty() || startsWith(line, kUntrustedPrefix)) continue;
    keyLine = line;
    break;
  }
  if (keyLine.empty()) throw UpdateError("the updater public key has no key line");
  const std::string raw = decodeBase64(keyLine, "the updater public key");
  // The exact size must be checked before the copies below, which read at fixed offsets.
  if (raw.size() != kKeyBytes || raw.compare(0, 2, "Ed") != 0)
    throw UpdateError("the updater public key is not a minisign Ed25519 public key");
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw.data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

MinisignPublicKey decodePublicKey(const std::string& base64OfKeyFile) {
  // The decoded temporary lives until the call returns, and the result holds copies of the bytes,
  // not views.
  return parsePublicKeyFile(decodeBase64(base64OfKeyFile, "the updater public key"));
}

std::string verifySignature(const MinisignPublicKey& key, std::string_view data,
                            const std::string& base64OfSignatureFile) {
  ensureSodium();
  const std::string file = decodeBase64(base64OfSignatureFile, "the package signature");
  // These views point into `file`, so it must stay alive until the trusted comment has been copied
  // out.
  const std::vector<std::string_view> lines = splitLines(file);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix))
    throw UpdateError("the package signature is not a minisign signature");
  const std::string sig = decodeBase64(trim(lines[1]), "the package signature");
  const std::string globalSig = decodeBase64(trim(lines[3]), "the package signature's global signature");
  if (sig.size() != kSigBytes || globalSig.size() != crypto_sign_BYTES)
    throw UpdateError("the package signature is not a minisign signature");

  // "ED" signs a hash of the data and "Ed" the data itself, so this choice decides which bytes are
  // verified below.
  const bool prehashed = sig.compare(0, 2, "ED") == 0;
  if (!prehashed && sig.compare(0, 2, "Ed") != 0)
    throw UpdateError("the package signature uses an unsupported algorithm");
  std::array<std::uint8_t, 8> keyId{};
  std::memcpy(keyId.data(), sig.data() + 2, keyId.size());
  if (keyId != key.keyId)
    throw UpdateError("the package was signed with key " + hex(keyId) + ", not the updater key " +
                      hex(key.keyId));

  const auto* sigBytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  int bad;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The digest length is part of what was signed: it must be the full 64 bytes, without a key,
    // to match minisign's hash.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sigBytes, digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sigBytes, reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size(), key.key.data());
  }
  if (bad != 0) throw UpdateError("the package signature does not match the package");

  // The global signature binds the trusted comment to this signature.
  const std::string_view trusted = lines[2].substr(std::strlen(kTrustedPrefix));
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix.
  // The algorithm and key id bytes are left out, and trailing spaces in the comment count.
  std::string signedComment(sig.data() + 10, crypto_sign_BYTES);
  signedComment.append(trusted.data(), trusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(globalSig.data()),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()),
                                  signedComment.size(), key.key.data()) != 0)
    throw UpdateError("the package signature's trusted comment does not verify");
  return std::string(trusted);
}

}  // namespace kestro::updater
