// minisign verification against signatures made by the real minisign tool.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "updater/error.h"
#include "updater/minisign.h"
#include "updater_test_support.h"

namespace kestro::updater {
namespace {

using test::base64;

// The text is the same on every call, so a signature made over one copy verifies against another.
// The 17-byte script plus 5000 padding lines comes to 98907 bytes, large enough that the data is
// no trivial one-block input.
std::string samplePackage() {
  std::string data = "#!/bin/sh\nexit 0\n";
  for (int i = 0; i < 5000; ++i) data += "# padding line " + std::to_string(i) + "\n";
  return data;
}

// Decoded signature file, one line replaced, encoded again.
std::string withLine(const std::string& signatureB64, size_t index, const std::string& line) {
  // Lines count from zero: 1 is the signature, 2 the trusted comment, 3 the global signature. The
  // new line may differ in length, because the old span is cut out and its newline stays. An index
  // well past the end does not fail: find() gives npos, npos + 1 is 0, and the walk restarts at
  // the top.
  std::string file = decodeBase64(signatureB64, "signature");
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const size_t end = file.find('\n', start);
  return base64(file.replace(start, end - start, line));
}

std::string lineOf(const std::string& signatureB64, size_t index) {
  const std::string file = decodeBase64(signatureB64, "signature");
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  // For a last line without a newline the count becomes huge, and substr() cuts it at the end of
  // the file.
  return file.substr(start, file.find('\n', start) - start);
}

std::string failureOf(const MinisignPublicKey& key, const std::string& data, const std::string& sig) {
  try {
    // Success gives an empty string, so a test that expects an error text also fails when
    // verification wrongly passes. Exceptions other than UpdateError are not caught here and fail
    // the test themselves.
    verifySignature(key, data, sig);
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "";
}

class UpdaterMinisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both key sets are made once and shared by the suite's tests, which only sign with them and
    // read the public key.
    keys_ = std::make_unique<test::MinisignKeys>();
    other_ = std::make_unique<test::MinisignKeys>();
  }
  static void TearDownTestSuite() {
    keys_.reset();
    other_.reset();
  }
  static std::unique_ptr<test::MinisignKeys> keys_;
  static std::unique_ptr<test::MinisignKeys> other_;
};
std::unique_ptr<test::MinisignKeys> UpdaterMinisign::keys_;
std::unique_ptr<test::MinisignKeys> UpdaterMinisign::other_;

TEST_F(UpdaterMinisign, AcceptsLegacyAndPrehashedSignaturesOfTheTool) {
  const MinisignPublicKey key = decodePublicKey(keys_->publicKeyBase64());
  const std::string data = samplePackage();
  for (bool legacy : {true, false}) {
    const std::string sig = keys_->sign(data, legacy);
    // The first two bytes name the algorithm: "Ed" signs the file itself, "ED" its BLAKE2b hash.
    // Checking them proves that the tool made the form this round is meant to cover.
    EXPECT_EQ(decodeBase64(lineOf(sig, 1), "line").substr(0, 2), legacy ? "Ed" : "ED");
    EXPECT_NO_THROW(verifySignature(key, data, sig)) << (legacy ? "legacy" : "prehashed");
  }
}

TEST_F(UpdaterMinisign, RefusesWhatDoesNotVerify) {
  const MinisignPublicKey key = decodePublicKey(keys_->publicKeyBase64());
  const std::string data = samplePackage();
  std::string tampered = data;
  // Flipping one bit keeps the size the same, so nothing but the signature can reveal the change.
  tampered[tampered.size() / 2] ^= 1;
  for (bool legacy : {true, false}) {
    const std::string sig = keys_->sign(data, legacy);
    const std::string otherSig = other_->sign(data, legacy);
    EXPECT_EQ(failureOf(key, tampered, sig), "the package signature does not match the package");
    EXPECT_EQ(failureOf(key, data + "x", sig), "the package signature does not match the package");
    // rfind(text, 0) == 0 tests for a prefix; the key ids that follow differ with each generated
    // key.
    EXPECT_EQ(failureOf(key, data, otherSig).rfind("the package was signed with key ", 0), 0u);
    // This key's id in front of another key's signature bytes.
    const std::string ours = decodeBase64(lineOf(sig, 1), "line"),
                      theirs = decodeBase64(lineOf(otherSig, 1), "line");
    // The first 10 bytes are the 2-byte algorithm and the 8-byte key id. Keeping ours gets past
    // the key id comparison, so the foreign signature bytes themselves must be refused.
    EXPECT_EQ(failureOf(key, data, withLine(sig, 1, base64(ours.substr(0, 10) + theirs.substr(10)))),
              "the package signature does not match the package");
    // The trusted comment is covered by the global signature.
    EXPECT_EQ(failureOf(key, data, withLine(sig, 2, "trusted comment: something else")),
              "the package signature's trusted comment does not verify");
    EXPECT_EQ(failureOf(key, data, withLine(sig, 3, lineOf(otherSig, 3))),
              "the package signature's trusted comment does not verify");
  }
  EXPECT_EQ(failureOf(key, data, "not base64!"), "the package signature is not valid base64");
  // This decodes well but has too few lines, which must be told apart from the bad base64 above.
  EXPECT_EQ(failureOf(key, data, base64("hello\nworld\n")),
            "the package signature is not a minisign signature");
  EXPECT_EQ(failureOf(key, data, ""), "the package signature is not a minisign signature");
}

TEST_F(UpdaterMinisign, PublicKeyForms) {
  const std::string file = decodeBase64(keys_->publicKeyBase64(), "key");
  const MinisignPublicKey fromFile = parsePublicKeyFile(file);
  // The key line alone, and Windows line ends, read the same.
  const std::string keyLine = file.substr(file.find('\n') + 1, 56);
  // The 56 characters are the base64 of 42 key bytes: 42 / 3 * 4 = 56, with no padding. The text
  // has no comment line and no newline after it.
  EXPECT_EQ(parsePublicKeyFile(keyLine).key, fromFile.key);
  std::string crlf = file;
  crlf.insert(crlf.find('\n'), "\r");
  EXPECT_EQ(decodePublicKey(base64(crlf)).keyId, fromFile.keyId);

  // In order: not base64, no key line at all, a key line far too short for 42 bytes, and a key
  // line that is not base64 inside a file that is.
  for (const std::string& bad :
       {std::string("%%%"), base64("untrusted comment: x\n"), base64("untrusted comment: x\nRWQ=\n"),
        base64("untrusted comment: x\n!!\n")}) {
    EXPECT_THROW(decodePublicKey(bad), UpdateError) << bad;
  }
}

TEST_F(UpdaterMinisign, TheBuildsKeyIsAMinisignKey) {
  // The shipped key decodes to the 42-byte Ed25519 key of its comment's key id.
  const std::string shipped =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0IwMkZCRTZEMUU1QUNBMApSV1Nnck9YUjV2c0NPeHJCR24xMk"
      "RNVnI3bk9zN3"
      "NhUGRJcFlGSVdOaXRtdVUxb2E3ZVZJS2xXQwo=";
  const MinisignPublicKey key = decodePublicKey(shipped);
  // minisign prints the key id as a little-endian number, so byte 7 holds the first two hex digits
  // of the printed id and byte 0 the last two.
  EXPECT_EQ(key.keyId[0], 0xA0);
  EXPECT_EQ(key.keyId[7], 0x3B);
}

}  // namespace
}  // namespace kestro::updater
