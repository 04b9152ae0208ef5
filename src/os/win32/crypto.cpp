/*
 * Implements SHA-512 hashing and random bytes with CNG. One SHA-512 provider is opened for the
 * process on first use and shared by every Sha512 object. Each object holds one hash handle that
 * finish() leaves ready for the next message, either through the reusable flag or by destroying
 * and recreating the handle. Random bytes come from ProcessPrng when bcryptprimitives.dll exports
 * it, else from BCryptGenRandom, and a failure there ends the process.
 */
#include "os/crypto.h"

#include <windows.h>
#include "os/win32/bcrypt_api.h"

#include <cstdlib>

namespace uxa::os {

namespace {

struct Provider {
    BCRYPT_ALG_HANDLE alg = nullptr;
    bool reusable = false;  // hashes start afresh after BCryptFinishHash (Windows 8 on)
};

// The SHA-512 provider, opened once for the process.
const Provider& sha512_provider() {
    static const Provider p = [] {
        Provider out;
        // Asks for a reusable provider first; when that call fails, the second call opens a plain
        // one and reusable stays false.
        if (win::bcrypt().OpenAlgorithmProvider(&out.alg, BCRYPT_SHA512_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG) == 0) {
            out.reusable = true;
        } else if (win::bcrypt().OpenAlgorithmProvider(&out.alg, BCRYPT_SHA512_ALGORITHM, nullptr, 0) != 0) {
            std::abort();  // every Windows has SHA-512
        }
        return out;
    }();
    return p;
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
    State() { create(); }
    ~State() {
        if (hash) win::bcrypt().DestroyHash(hash);
    }
    void create() {
        const Provider& p = sha512_provider();
        if (win::bcrypt().CreateHash(p.alg, &hash, nullptr, 0, nullptr, 0, p.reusable ? BCRYPT_HASH_REUSABLE_FLAG : 0) != 0)
            std::abort();
    }
};

Sha512::Sha512() : state_(std::make_unique<State>()) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

void Sha512::update(const void* data, std::size_t n) {
    win::bcrypt().HashData(state_->hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(n), 0);
}

Sha512Digest Sha512::finish() {
    Sha512Digest out{};
    win::bcrypt().FinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
    // Without the reusable flag the finished handle can't hash again, so a fresh one replaces it.
    if (!sha512_provider().reusable) {
        win::bcrypt().DestroyHash(state_->hash);
        state_->create();
    }
    return out;
}

void random_bytes(void* out, std::size_t n) {
    if (auto prng = process_prng()) {
        // A failing ProcessPrng falls through to BCryptGenRandom rather than ending the process.
        if (prng(static_cast<PBYTE>(out), n)) return;
    }
    if (win::bcrypt().GenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        std::abort();
}

}  // namespace uxa::os
