// The user key as it is stored: FN17 of a new record holds a one-way digest of UserKey,
// never the key itself (in door mode the key is the caller's name and password).
//
// Scheme "$a2i1$" (the marker opens the stored text): Argon2id (libsodium
// crypto_pwhash, version 1.3), memory 7 MiB, 5 passes, 1 lane, salt the 16 bytes
// "vorlan-userkey-1", 24 bytes of output written in URL-safe base64 without padding.
// The marker and 32 characters make 38, within FN17's 40. The salt is fixed so that the
// same key always gives the same digest and records can be matched to their owner.
// A later scheme takes a new marker; this one must go on being recognised.
#pragma once

#include <string>
#include <string_view>

namespace door {

inline constexpr std::string_view kUserKeyMarker = "$a2i1$";

// Digest of key under the scheme above; empty for an empty key (a record without owner
// key keeps FN17 blank). Empty as well when the hash cannot be computed (out of memory),
// which the caller reports.
std::string UserKeyDigest(std::string_view key);

// True when text opens with a digest marker this program knows.
bool IsKeyDigest(std::string_view fn17);

// Whether a record's FN17 names the user whose key is key and whose digest is digest:
// FN17 without its trailing characters of codes 0 to 32 must equal, byte for byte, the
// digest when it carries a digest marker, or else the key itself (records written before
// digests were kept; the key is not trimmed). A marked FN17 never matches a plain key, so
// copying a stored digest into VRKEY makes nobody an owner.
bool KeyMatchesOwner(std::string_view fn17, std::string_view key, std::string_view digest);

}  // namespace door
