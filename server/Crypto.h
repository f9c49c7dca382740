#pragma once
// The server's secrets: random tokens from the operating system's CSPRNG (through
// OpenSSL's RAND_bytes) and SHA-256 digests, so credentials are stored only hashed.

#include <string>
#include <string_view>

namespace slingcell::server {

// byteCount random bytes as lowercase hex (twice as many characters). Throws
// std::runtime_error if the random source fails; never falls back to a weak one.
std::string RandomHex(size_t byteCount);

// Uppercase hex of byteCount random bytes, the look of a PlayFab ID.
std::string RandomUpperHex(size_t byteCount);

// SHA-256 of text as 64 lowercase hex characters.
std::string Sha256Hex(std::string_view text);

}  // namespace slingcell::server
