/*
 * Turns a user key into a marked, repeatable digest and decides whether a stored field names that
 * user. KeyMatchesOwner takes the digest ready-made, so the slow hash need not run again for each
 * record compared.
 */
#include "vorlan/user_key.h"

#include <sodium.h>

#include <array>

namespace door {

namespace {

// These limits shape the output: changing them under the same marker would stop stored digests
// from matching.
constexpr unsigned long long kOpsLimit = 5;
constexpr std::size_t kMemLimit = 7u * 1024u * 1024u;
constexpr std::size_t kDigestBytes = 24;
constexpr std::array<unsigned char, crypto_pwhash_SALTBYTES> kSalt = {
    'v', 'o', 'r', 'l', 'a', 'n', '-', 'u', 's', 'e', 'r', 'k', 'e', 'y', '-', '1'};
static_assert(crypto_pwhash_SALTBYTES == 16, "the salt is part of the stored format");

std::string_view TrimRightControls(std::string_view t) {
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.remove_suffix(1);
  return t;
}

}  // namespace

std::string UserKeyDigest(std::string_view key) {
  if (key.empty()) return {};
  // A repeated call returns 1, not an error, so only negative values count as failure.
  if (sodium_init() < 0) return {};
  std::array<unsigned char, kDigestBytes> out{};
  if (crypto_pwhash(out.data(), out.size(), key.data(), key.size(), kSalt.data(), kOpsLimit,
                    kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  // The length includes the closing NUL: 33 for 24 bytes.
  char encoded[sodium_base64_ENCODED_LEN(kDigestBytes,
                                         sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, out.data(), out.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(out.data(), out.size());
  return std::string(kUserKeyMarker) + encoded;
}

bool IsKeyDigest(std::string_view fn17) { return fn17.starts_with(kUserKeyMarker); }

bool KeyMatchesOwner(std::string_view fn17, std::string_view key, std::string_view digest) {
  const std::string_view stored = TrimRightControls(fn17);
  // If hashing failed the digest is empty, and a marked record then matches nobody.
  if (IsKeyDigest(stored)) return !digest.empty() && stored == digest;
  return stored == key;
}

}  // namespace door
