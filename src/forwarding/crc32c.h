// CRC-32C (Castagnoli), reflected, as iSCSI and ext4 use it: the checksum of the outbox's
// entries, cursor slots and list of cursor names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zephyra {

namespace detail {

inline constexpr std::array<std::uint32_t, 256> kCrc32cTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0x82F63B78U : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}();

}  // namespace detail

/// The register after `bytes`, from `crc`: 0xFFFFFFFF to begin, the complement at the end.
inline std::uint32_t Crc32cUpdate(std::uint32_t crc, std::string_view bytes) {
    for (const char c : bytes) {
        crc = detail::kCrc32cTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFU] ^ (crc >> 8);
    }
    return crc;
}

/// The CRC-32C of `bytes`.
inline std::uint32_t Crc32c(std::string_view bytes) {
    return ~Crc32cUpdate(0xFFFFFFFFU, bytes);
}

}  // namespace zephyra
