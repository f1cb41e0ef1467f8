// Numbers in the byte order of the program's own binary files (the outbox and its entries):
// least significant byte first, in 1 to 8 bytes.
#pragma once

#include <cstdint>

namespace zephyra {

/// Writes the `bytes` low bytes of `value` to `out`, least significant first.
inline void PutLittleEndian(char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

/// The number in the `bytes` bytes at `in`, least significant first.
inline std::uint64_t GetLittleEndian(const char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
    }
    return value;
}

}  // namespace zephyra
