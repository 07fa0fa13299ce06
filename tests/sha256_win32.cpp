/*
 * Hashes a byte vector with Windows CNG: each call opens its own SHA-256 provider, hashes in one
 * step, and gives nullopt if either step fails.
 */
#include <windows.h>

#include <bcrypt.h>

#include "tests/sha256.h"

namespace {

// Closes the provider on every way out of the function. Copying is deleted because two owners
// would close the same handle twice.
struct Sha256Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Sha256Provider() = default;
    Sha256Provider(const Sha256Provider&) = delete;
    Sha256Provider& operator=(const Sha256Provider&) = delete;
    ~Sha256Provider()
    {
        if (handle != nullptr) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};

} // namespace

std::optional<Sha256> sha256_of(const std::vector<std::uint8_t>& bytes)
{
    Sha256Provider provider;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return std::nullopt;
    }
    Sha256 digest{};
    // CNG takes the input through a non-const pointer but only reads it.
    if (!BCRYPT_SUCCESS(BCryptHash(provider.handle, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                                   static_cast<ULONG>(bytes.size()), digest.data(),
                                   static_cast<ULONG>(digest.size())))) {
        return std::nullopt;
    }
    return digest;
}
