// SHA-512 (FIPS 180-4) and the system's random source: OpenSSL's libcrypto and
// getrandom on Linux, CNG (bcrypt) and ProcessPrng on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace uxa::os {

using Sha512Digest = std::array<std::uint8_t, 64>;

// One SHA-512 context that can be used again and again: SHA-crypt runs
// hundreds of thousands of short hashes, so setting one up each time would cost.
class Sha512 {
public:
    Sha512();
    Sha512(Sha512&&) noexcept;
    Sha512& operator=(Sha512&&) noexcept;
    ~Sha512();

    void update(const void* data, std::size_t n);
    // The digest of everything since the last finish; the context starts afresh.
    Sha512Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fills out with bytes from the operating system's random generator.
void random_bytes(void* out, std::size_t n);

}  // namespace uxa::os
