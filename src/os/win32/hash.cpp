/*
 * Computes SHA-256 through the bcrypt functions reached by win::bcrypt(): one process-wide
 * algorithm provider, one hash object per Sha256, data fed by update, and finish giving the
 * 32-byte digest. When the provider or hash object can't be made, update does nothing and finish
 * returns 32 zero bytes.
 */
#include "os/hash.h"

#include <windows.h>
#include "os/win32/bcrypt_api.h"

namespace uxa::os {

namespace {
// One provider for the process; opened on first use, never closed.
BCRYPT_ALG_HANDLE provider() {
    // A function-local static, so the provider is opened once even with threads; a failed open
    // stores null and is never retried.
    static BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (win::bcrypt().OpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
        return h;
    }();
    return alg;
}
}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) win::bcrypt().DestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (auto alg = provider()) win::bcrypt().CreateHash(alg, &state_->hash, nullptr, 0, nullptr, 0, 0);
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0 && state_->hash) {
        // HashData takes a ULONG length, so data goes in pieces of at most 1 GiB; e.g. 3 GiB takes
        // three calls.
        ULONG chunk = static_cast<ULONG>(n > 0x40000000 ? 0x40000000 : n);
        win::bcrypt().HashData(state_->hash, const_cast<PUCHAR>(p), chunk, 0);
        p += chunk;
        n -= chunk;
    }
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    if (state_->hash) win::bcrypt().FinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
    return out;
}

}  // namespace uxa::os
