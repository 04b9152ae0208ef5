/*
 * Computes SHA-256 through OpenSSL's EVP interface: State owns the digest context and frees it
 * when destroyed. A caller constructs, calls update any number of times, then finish once for the
 * 32 bytes.
 */
#include "os/hash.h"

#include <openssl/evp.h>

namespace uxa::os {

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n) { EVP_DigestUpdate(state_->ctx, data, n); }

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
    return out;
}

}  // namespace uxa::os
