/*
 * Checks SHA-1, the random word source and RSA signature verification through their public calls.
 * The SHA-1 tests compare with known digests, then use up, finish and misuse the limited set of
 * contexts. The random tests point the reader at a small file to control what it returns. The RSA
 * tests are built only when an openssl command is configured; they create keys and signatures with
 * it and pass them to the verifier. Reading an error also clears it, so each expected failure is
 * taken before the next check.
 */
#include "runtime/storage/crypto.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "crypto_fixture.h"
#include "runtime/storage/big_numbers.h"

using namespace k7r;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the high half of each byte first and keeps leading zeros, so 0x0a becomes "0a" and a
// digest is always 40 characters.
std::string hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// has a result.
std::string digestOf(const std::string& message) {
  uint8_t digest[kSha1DigestLength];
  EXPECT_EQ(sha1Digest(message.data(), static_cast<uint32_t>(message.size()), digest), 0);
  return hex(digest, sizeof digest);
}

using Sha1Test = CryptoTest;

TEST_F(Sha1Test, GivesTheStandardDigests) {
  EXPECT_EQ(digestOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(digestOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length, so
  // the padding spills into a second block.
  EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(digestOf(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_F(Sha1Test, IncrementalPiecesGiveTheOneCallDigest) {
  std::string message(1000, '\0');
  // Bytes run 3, 10, 17 and so on, repeating only after 256, so neighbouring 64-byte blocks differ
  // and a swapped or repeated block would change the digest.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7 + 3);
  const std::string expected = digestOf(message);
  // The sizes lie around the 64-byte block. With 63, the second piece completes a block with its
  // first byte and leaves 62 waiting. The total stays 1000, so the final padding starts 40 bytes
  // into a block in every case.
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 128u, 999u}) {
    Sha1Context* handle = startSha1();
    ASSERT_NE(handle, nullptr);
    for (size_t at = 0; at < message.size(); at += piece) {
      // The last piece takes what is left: pieces of 128 end with 104 bytes.
      uint32_t length = static_cast<uint32_t>(std::min(piece, message.size() - at));
      ASSERT_EQ(updateSha1(handle, message.data() + at, length), 0);
    }
    uint8_t digest[kSha1DigestLength];
    ASSERT_EQ(finishSha1(handle, digest), 0);
    EXPECT_EQ(hex(digest, sizeof digest), expected) << "pieces of " << piece;
  }
}

TEST_F(Sha1Test, FifthContextIsRefusedUntilOneIsFinished) {
  Sha1Context* open[4];
  // The reference stores each handle in the array while the assertion checks it.
  for (Sha1Context*& handle : open) ASSERT_NE(handle = startSha1(), nullptr);
  int32_t severity = 0;
  EXPECT_EQ(startSha1(), nullptr);
  EXPECT_EQ(takeError(&severity), 2);
  EXPECT_EQ(severity, 2);
  // The one-call digest needs a context too.
  uint8_t digest[kSha1DigestLength];
  EXPECT_EQ(sha1Digest("x", 1, digest), 1);
  // The one-call digest leaves its own code 6 here, not the 2 that a direct start leaves.
  EXPECT_EQ(takeError(), 6);
  // A null digest is accepted and simply gives the context back.
  ASSERT_EQ(finishSha1(open[2], nullptr), 0);
  Sha1Context* again = startSha1();
  // Only one context is free, so the same pointer must return. That makes open[2] valid again, and
  // the loop below finishes all four.
  EXPECT_EQ(again, open[2]);
  for (Sha1Context* handle : open) EXPECT_EQ(finishSha1(handle, nullptr), 0);
}

// A handle counts only between its start and its finish. After that, both finishing and updating
// return 1 and record error 1.
TEST_F(Sha1Test, FinishedOrForeignHandlesAreRefused) {
  Sha1Context* handle = startSha1();
  uint8_t digest[kSha1DigestLength];
  ASSERT_EQ(finishSha1(handle, digest), 0);
  int32_t severity = 0;
  EXPECT_EQ(finishSha1(handle, digest), 1);
  EXPECT_EQ(takeError(&severity), 1);
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(updateSha1(handle, "ab", 2), 1);
  EXPECT_EQ(takeError(), 1);
  // Has the right type but did not come from startSha1, so it must be refused.
  Sha1Context foreign{};
  EXPECT_EQ(finishSha1(&foreign, digest), 1);
  EXPECT_EQ(takeError(), 1);
  // Nothing to add: the handle is not even looked at.
  EXPECT_EQ(updateSha1(&foreign, "ab", 0), 0);
  // Null data counts as nothing to add even with a length of 5, so the null handle raises no
  // error.
  EXPECT_EQ(updateSha1(nullptr, nullptr, 5), 0);
  EXPECT_EQ(takeError(), 0);
  // The one-call digest needs somewhere to write, unlike finishSha1, which takes null.
  EXPECT_EQ(sha1Digest("ab", 2, nullptr), 1);
  EXPECT_EQ(takeError(), 1);
}

// A restart must not revive a context that was open before it, so the old handle is refused
// although it was never finished.
TEST_F(Sha1Test, TerminateDiscardsOpenContexts) {
  Sha1Context* handle = startSha1();
  ASSERT_EQ(updateSha1(handle, "abc", 3), 0);
  terminateSubsystems(kSubsystemCrypto);
  ASSERT_EQ(initSubsystems(kSubsystemCrypto), 0);
  uint8_t digest[kSha1DigestLength];
  EXPECT_EQ(finishSha1(handle, digest), 1);
  EXPECT_EQ(takeError(), 1);
}

class RandomTest : public CryptoTest {
 protected:
  void TearDown() override {
    // The path outlives the test object. SystemDeviceGivesVaryingWords sets no path of its own and
    // relies on this reset.
    setRandomDevicePath("/dev/urandom");
    CryptoTest::TearDown();
  }
  // Declared before path_, whose initialiser uses it; members are initialised in declaration
  // order.
  const test_scratch::Folder folder_{"kwtv_random"};
  std::string path_ = folder_.file("random");
};

// The second read finds the file used up instead of returning the same word again, so the reading
// position carries over between calls.
TEST_F(RandomTest, ReadsFourBytesInMachineOrder) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(path_, std::ios::binary) << std::string("\x01\x02\x03\x04", 4);
  setRandomDevicePath(path_.c_str());
  uint32_t expected;
  // Copying the bytes gives the expected word for either byte order: 0x04030201 on a little-endian
  // machine.
  std::memcpy(&expected, "\x01\x02\x03\x04", 4);
  EXPECT_EQ(getRandom32(), expected);
  // Exhausted: fewer than four bytes give 0.
  EXPECT_EQ(getRandom32(), 0u);
}

// Two bytes were read but are not passed on as a partial word.
TEST_F(RandomTest, ShortReadGivesZero) {
  std::ofstream(path_, std::ios::binary) << "ab";
  setRandomDevicePath(path_.c_str());
  EXPECT_EQ(getRandom32(), 0u);
}

TEST_F(RandomTest, SystemDeviceGivesVaryingWords) {
  uint32_t first = getRandom32();
  bool varied = false;
  // Two random words can be equal by chance, so up to eight more are drawn, stopping at the first
  // that differs.
  for (int i = 0; i < 8 && !varied; ++i) varied = getRandom32() != first;
  EXPECT_TRUE(varied);
}

// RSA keys and signatures made by the openssl command line.
#ifdef KWTV_OPENSSL_COMMAND
struct Key {
  Bytes modulus;
  Bytes exponent;
  // The path of the private key file, not its text.
  std::string pem;
};

// The folder and keys are shared by the whole suite, so each key is generated once however many
// tests use it.
class RsaTest : public CryptoTest {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<test_scratch::Folder>("kwtv_rsa");
    folder_ = scratch_->path().string();
  }
  static void TearDownTestSuite() {
    scratch_.reset();
    // Cached keys name files in the folder, so they are dropped with it.
    keys_.clear();
  }
  // True only when the shell command exits with 0; its error output is discarded.
  static bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
  // Takes two digits per byte, so "0aff" gives 0x0a, 0xff; a lone last digit is ignored.
  static Bytes fromHex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  // Looks the key up under a name such as "1024-3" and generates it on the first request. The
  // returned reference stays valid as more keys are added, because a map does not move its
  // elements.
  static const Key& key(int bits, uint32_t exponent) {
    std::string name = std::to_string(bits) + "-" + std::to_string(exponent);
    auto found = keys_.find(name);
    if (found != keys_.end()) return found->second;
    Key key;
    key.pem = folder_ + "/" + name + ".pem";
    const std::string tool = KWTV_OPENSSL_COMMAND;
    EXPECT_TRUE(run(tool + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                    " -pkeyopt rsa_keygen_pubexp:" + std::to_string(exponent) + " -out " + key.pem));
    std::string modulusFile = key.pem + ".modulus";
    EXPECT_TRUE(run(tool + " rsa -in " + key.pem + " -noout -modulus > " + modulusFile));
    Bytes text = test_support::readBytes(modulusFile);
    std::string line(text.begin(), text.end());
    // The command prints a label and an equals sign before the digits. Without an equals sign,
    // find gives npos, adding 1 wraps to 0 and the whole line is kept.
    line = line.substr(line.find('=') + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    key.modulus = fromHex(line);
    // Puts the lowest byte in first and each higher one before it, so 65537 becomes 01 00 01 and 3
    // becomes 03, with no leading zeros.
    for (uint32_t e = exponent; e != 0; e >>= 8) key.exponent.insert(key.exponent.begin(), static_cast<uint8_t>(e));
    return keys_.emplace(name, key).first->second;
  }
  // PKCS #1 v1.5 signature over SHA-1 of the message, with the DigestInfo
  // (dgst) or over the bare digest (pkeyutl without a digest).
  static Bytes sign(const Key& key, const std::string& message, bool withDigestInfo) {
    const std::string tool = KWTV_OPENSSL_COMMAND;
    // Every call overwrites the same two files, so the signature is read back before returning.
    std::string input = folder_ + "/message", output = folder_ + "/signature";
    if (withDigestInfo) {
      std::ofstream(input, std::ios::binary) << message;
      EXPECT_TRUE(run(tool + " dgst -sha1 -sign " + key.pem + " -out " + output + " " + input));
    } else {
      uint8_t digest[kSha1DigestLength];
      EXPECT_EQ(sha1Digest(message.data(), static_cast<uint32_t>(message.size()), digest), 0);
      std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(digest), sizeof digest);
      EXPECT_TRUE(run(tool + " pkeyutl -sign -inkey " + key.pem + " -in " + input + " -out " + output));
    }
    return test_support::readBytes(output);
  }
  // A signature that does not match gives 1 without recording an error, so this helper serves good
  // and bad signatures alike. Calls with missing arguments do record one and go to the verifier
  // directly.
  int32_t verify(const Bytes& signature, const Bytes& digest, const Key& key) {
    int32_t result = verifyRsaSignature(signature.data(), static_cast<uint32_t>(signature.size()), digest.data(),
                                        static_cast<uint32_t>(digest.size()), key.modulus.data(),
                                        static_cast<uint32_t>(key.modulus.size()), key.exponent.data(),
                                        static_cast<uint32_t>(key.exponent.size()));
    // Every number made during the check is gone and nothing went wrong.
    EXPECT_EQ(getBigNumberLiveCount(), 0);
    EXPECT_EQ(takeError(), 0);
    return result;
  }
  static Bytes digest(const std::string& message) {
    Bytes bytes(kSha1DigestLength);
    sha1Digest(message.data(), static_cast<uint32_t>(message.size()), bytes.data());
    return bytes;
  }

  static std::unique_ptr<test_scratch::Folder> scratch_;
  static std::string folder_;
  static std::map<std::string, Key> keys_;
};
std::unique_ptr<test_scratch::Folder> RsaTest::scratch_;
std::string RsaTest::folder_;
std::map<std::string, Key> RsaTest::keys_;

struct KeyCase {
  int bits;
  uint32_t exponent;
};

TEST_F(RsaTest, CommandLineSignaturesVerifyAndFlippedBitsDoNot) {
  const KeyCase cases[] = {{1024, 3}, {1024, 65537}, {2048, 3}, {2048, 65537}, {4096, 3}, {4096, 65537}};
  const std::string message = "the quick brown fox";
  const Bytes good = digest(message);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, e = " + std::to_string(c.exponent));
    const Key& k = key(c.bits, c.exponent);
    // The modulus must fill its bytes exactly, 128 for 1024 bits, as the signature length is
    // compared with it next.
    ASSERT_EQ(k.modulus.size() * 8, static_cast<size_t>(c.bits));
    Bytes signature = sign(k, message, true);
    ASSERT_EQ(signature.size(), k.modulus.size());
    EXPECT_EQ(verify(signature, good, k), 0);
    EXPECT_EQ(verify(sign(k, message, false), good, k), 0) << "without DigestInfo";
    EXPECT_EQ(verify(signature, digest("the quick brown fax"), k), 1);
    // The small keys get every bit flipped, the large ones a spread of bits.
    size_t step = c.bits == 1024 ? 1 : 37;
    // 37 is odd, so the spread reaches every bit position within a byte: bit 0, then bit 5 of byte
    // 4. A 2048-bit signature gets 56 flips.
    for (size_t bit = 0; bit < signature.size() * 8; bit += step) {
      Bytes flipped = signature;
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(verify(flipped, good, k), 1) << "signature bit " << bit;
    }
    // The step is 1 for the small keys and 7 for the others, which tests 23 of the 160 digest
    // bits.
    for (size_t bit = 0; bit < good.size() * 8; bit += step == 1 ? 1 : 7) {
      Bytes flipped = good;
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(verify(signature, flipped, k), 1) << "digest bit " << bit;
    }
  }
}

TEST_F(RsaTest, RefusesModulusBelowTwoAndSignatureNotBelowModulus) {
  const Key& k = key(1024, 65537);
  Bytes signature = sign(k, "m", true);
  // signature + modulus reduces to the valid signature, but it is not a
  // representative below the modulus.
  Bytes shifted(signature.size() + 1);
  unsigned carry = 0;
  for (size_t i = signature.size(); i-- > 0;) {
    // Adds from the last byte, the lowest, to the first: 0xf0 + 0x20 is 0x110, so 0x10 is stored
    // and 1 carried. The extra leading byte of the result takes the final carry.
    unsigned sum = signature[i] + k.modulus[i] + carry;
    shifted[i + 1] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  shifted[0] = static_cast<uint8_t>(carry);
  EXPECT_EQ(verify(shifted, digest("m"), k), 1);
  // The modulus itself is the smallest value that is not below the modulus.
  EXPECT_EQ(verify(k.modulus, digest("m"), k), 1);
  Key tiny = k;
  // The last entry is 1 with leading zeros, so the limit must apply to the value and not to the
  // byte count.
  for (const Bytes& modulus : {Bytes{0}, Bytes{1}, Bytes{0, 0, 1}}) {
    tiny.modulus = modulus;
    EXPECT_EQ(verify(Bytes{0}, digest("m"), tiny), 1);
  }
  // Leading zero bytes do not change the numbers.
  Bytes padded = signature;
  // Now one byte longer than the modulus but equal in value, so a check on length alone would
  // wrongly refuse it.
  padded.insert(padded.begin(), 0);
  EXPECT_EQ(verify(padded, digest("m"), k), 0);
}

// Each call leaves out one thing, first the signature length, then the modulus pointer, then the
// exponent length, while the other arguments stay present.
TEST_F(RsaTest, MissingArgumentsRecordErrorOne) {
  const uint8_t byte = 1;
  int32_t severity = 0;
  EXPECT_EQ(verifyRsaSignature(&byte, 0, &byte, 1, &byte, 1, &byte, 1), 1);
  EXPECT_EQ(takeError(&severity), 1);
  EXPECT_EQ(severity, 1);
  EXPECT_EQ(verifyRsaSignature(&byte, 1, &byte, 1, nullptr, 1, &byte, 1), 1);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(verifyRsaSignature(&byte, 1, &byte, 1, &byte, 1, &byte, 0), 1);
  EXPECT_EQ(takeError(), 1);
}
#endif

}  // namespace
