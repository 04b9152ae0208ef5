#include "os/crypto.h"

// The plain SHA-512 calls: EVP's per-digest setup costs more than the hash
// itself for SHA-crypt's short inputs. They are marked deprecated in OpenSSL 3
// but remain part of libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace uxa::os {

struct Sha512::State {
    SHA512_CTX ctx;
    State() { SHA512_Init(&ctx); }
};

Sha512::Sha512() : state_(std::make_unique<State>()) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

void Sha512::update(const void* data, std::size_t n) { SHA512_Update(&state_->ctx, data, n); }

Sha512Digest Sha512::finish() {
    Sha512Digest out{};
    SHA512_Final(out.data(), &state_->ctx);
    SHA512_Init(&state_->ctx);
    return out;
}

void random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    if (n == 0) return;
    // Kernels without getrandom: the same generator through its device.
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f || std::fread(p, 1, n, f) != n) std::abort();
    std::fclose(f);
}

}  // namespace uxa::os
