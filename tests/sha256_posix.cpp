/*
 * Hashes a byte vector with one OpenSSL call; a failed call or an unexpected digest length gives
 * nullopt.
 */
#include <openssl/evp.h>

#include "tests/sha256.h"

std::optional<Sha256> sha256_of(const std::vector<std::uint8_t>& bytes)
{
    Sha256 digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}
