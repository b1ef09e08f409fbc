// SHA-1 on large and small messages and RSA-2048 verification (e = 65537),
// each beside OpenSSL doing the same work the way its users write it: a
// fetched digest with a reused context, and a verify context set up once.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <vector>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/crypto.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

namespace {

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so the static flag keeps the subsystem from being set up twice in one process. The flag
// is set only after both steps have succeeded.
void startCrypto() {
  static bool started = false;
  if (started) return;
  registerStorageSubsystems();
  // The loader heap comes first; if it fails, the || skips the subsystem start and the process
  // aborts, so no figure is ever taken from a half-started runtime.
  if (initLoaderHeap() != 0 || initSubsystems(kSubsystemCrypto) != 0) std::abort();
  started = true;
}

// The bytes depend only on the index, so both sides hash equal data in every run: 7, 138, then 269
// cut to 13. As 131 is odd, the pattern repeats after 256 bytes.
std::vector<uint8_t> message(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_Engine_Sha1(benchmark::State& state) {
  startCrypto();
  const auto data = message(static_cast<size_t>(state.range(0)));
  uint8_t digest[kSha1DigestLength];
  for (auto _ : state) {
    sha1Digest(data.data(), static_cast<uint32_t>(data.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Peer_Sha1(benchmark::State& state) {
  const auto data = message(static_cast<size_t>(state.range(0)));
  // Fetched before the loop, so the provider lookup stays out of the timing.
  EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // Finalising ends a digest, so each message needs a new init; the context itself is reused
    // without another allocation.
    EVP_DigestInit_ex(context, sha1, nullptr);
    EVP_DigestUpdate(context, data.data(), data.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  EVP_MD_CTX_free(context);
  EVP_MD_free(sha1);
}

// One RSA-2048 key (e = 65537) and a PKCS #1 v1.5 SHA-1 signature by it.
struct SignedDigest {
  EVP_PKEY* key = nullptr;
  std::vector<uint8_t> modulus;
  // Big-endian bytes: 1 * 65536 + 0 * 256 + 1 = 65537.
  std::vector<uint8_t> exponent{1, 0, 1};
  std::vector<uint8_t> digest;
  std::vector<uint8_t> signature;
};

// Made on the first call and shared by both verify benchmarks, so they check the same signature
// under the same key. Both call it before their loops, which keeps key generation untimed.
const SignedDigest& signedDigest() {
  static SignedDigest made = [] {
    SignedDigest s;
    s.key = EVP_RSA_gen(2048);
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(s.key, OSSL_PKEY_PARAM_RSA_N, &n);
    s.modulus.resize(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, s.modulus.data());
    BN_free(n);
    const auto data = message(1000);
    s.digest.resize(20);
    EVP_Digest(data.data(), data.size(), s.digest.data(), nullptr, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* sign = EVP_PKEY_CTX_new(s.key, nullptr);
    EVP_PKEY_sign_init(sign);
    EVP_PKEY_CTX_set_rsa_padding(sign, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(sign, EVP_sha1());
    size_t length = 0;
    // With no output buffer this call only reports the room needed; the second call signs and sets
    // the length really written. The input is the 20-byte digest, not the message.
    EVP_PKEY_sign(sign, nullptr, &length, s.digest.data(), s.digest.size());
    s.signature.resize(length);
    EVP_PKEY_sign(sign, s.signature.data(), &length, s.digest.data(), s.digest.size());
    s.signature.resize(length);
    EVP_PKEY_CTX_free(sign);
    return s;
  }();
  return made;
}

void BM_Engine_RsaVerify2048(benchmark::State& state) {
  startCrypto();
  const SignedDigest& s = signedDigest();
  for (auto _ : state) {
    int32_t result =
        verifyRsaSignature(s.signature.data(), static_cast<uint32_t>(s.signature.size()), s.digest.data(), 20,
                           s.modulus.data(), static_cast<uint32_t>(s.modulus.size()), s.exponent.data(), 3);
    // Zero means accepted here, whereas OpenSSL's verify below returns 1.
    if (result != 0) state.SkipWithError("signature refused");
    benchmark::DoNotOptimize(result);
  }
}

void BM_Peer_RsaVerify2048(benchmark::State& state) {
  const SignedDigest& s = signedDigest();
  EVP_PKEY_CTX* verify = EVP_PKEY_CTX_new(s.key, nullptr);
  EVP_PKEY_verify_init(verify);
  EVP_PKEY_CTX_set_rsa_padding(verify, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(verify, EVP_sha1());
  for (auto _ : state) {
    int result = EVP_PKEY_verify(verify, s.signature.data(), s.signature.size(), s.digest.data(), s.digest.size());
    if (result != 1) state.SkipWithError("signature refused");
    benchmark::DoNotOptimize(result);
  }
  EVP_PKEY_CTX_free(verify);
}

// A 64-byte message fills one SHA-1 block and its padding takes a second, so the small case shows
// per-message cost; at 1 MiB the block function dominates.
BENCHMARK(BM_Engine_Sha1)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Peer_Sha1)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Engine_RsaVerify2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_RsaVerify2048)->Unit(benchmark::kMicrosecond);

}  // namespace
