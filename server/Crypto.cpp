/*
 * Each result takes two steps: raw bytes come from OpenSSL, as a random draw or a digest, and
 * ToHex turns them into text. A failing OpenSSL call becomes an exception, so the caller never
 * receives partly filled bytes.
 */
#include "server/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace slingcell::server {

namespace {
// The high four bits come first, so the byte 0x3A gives "3a" or "3A" depending on digits, which
// must hold 16 characters.
std::string ToHex(const unsigned char* bytes, size_t count, const char* digits) {
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

std::vector<unsigned char> RandomBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system random source failed");
    return bytes;
}
}  // namespace

std::string RandomHex(size_t byteCount) {
    const auto bytes = RandomBytes(byteCount);
    return ToHex(bytes.data(), bytes.size(), "0123456789abcdef");
}

std::string RandomUpperHex(size_t byteCount) {
    const auto bytes = RandomBytes(byteCount);
    return ToHex(bytes.data(), bytes.size(), "0123456789ABCDEF");
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return ToHex(digest, length, "0123456789abcdef");
}

}  // namespace slingcell::server
