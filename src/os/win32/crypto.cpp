#include "os/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

namespace uxa::os {

namespace {

// The SHA-512 provider, opened once for the process.
BCRYPT_ALG_HANDLE sha512_provider() {
    static BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA512_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG) != 0)
            std::abort();
        return h;
    }();
    return alg;
}

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng exists from Windows 10 1703 on (bcryptprimitives.dll); older
// builds and Wine fall back to BCryptGenRandom.
ProcessPrngFn process_prng() {
    static ProcessPrngFn fn = [] {
        HMODULE lib = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return lib ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(lib, "ProcessPrng")))
                   : nullptr;
    }();
    return fn;
}

}  // namespace

struct Sha512::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() {
        if (BCryptCreateHash(sha512_provider(), &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG) != 0)
            std::abort();
    }
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha512::Sha512() : state_(std::make_unique<State>()) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

void Sha512::update(const void* data, std::size_t n) {
    BCryptHashData(state_->hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(n), 0);
}

Sha512Digest Sha512::finish() {
    Sha512Digest out{};
    // A reusable hash starts afresh after it is finished.
    BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
    return out;
}

void random_bytes(void* out, std::size_t n) {
    if (auto prng = process_prng()) {
        if (prng(static_cast<PBYTE>(out), n)) return;
    }
    if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        std::abort();
}

}  // namespace uxa::os
