// The files of a closed outbox as tests damage them: a bit of one entry changed, the cursor
// files deleted. Plain C++, so that the tests of every area can use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zephyra::test {

/// Changes a bit of the last byte of entry `index` (from 0) of the oldest segment of the
/// outbox in `folder`, so that its CRC fails, and gives the segment's path. Every entry is
/// framed by a 16-byte header that begins with its length, little-endian.
inline std::string DamageOutboxEntry(const std::string& folder, std::size_t index) {
    std::vector<std::filesystem::path> segments;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() == ".queue") {
            segments.push_back(file.path());
        }
    }
    std::sort(segments.begin(), segments.end());
    if (segments.empty()) {
        return {};
    }
    std::string bytes;
    {
        std::ifstream in(segments.front(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t offset = 0;
    for (std::size_t n = 0; n <= index && offset + 16 <= bytes.size(); ++n) {
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) {
            length = (length << 8) |
                     static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
        }
        offset += 16 + length;
    }
    if (offset == 0 || offset > bytes.size()) {
        return {};
    }
    bytes[offset - 1] = static_cast<char>(bytes[offset - 1] ^ 0x01);
    std::ofstream(segments.front(), std::ios::binary | std::ios::trunc) << bytes;
    return segments.front().string();
}

/// Deletes every cursor file of the outbox in `folder`.
inline void RemoveOutboxCursors(const std::string& folder) {
    std::vector<std::filesystem::path> cursors;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() == ".cursor") {
            cursors.push_back(file.path());
        }
    }
    for (const std::filesystem::path& cursor : cursors) {
        std::filesystem::remove(cursor);
    }
}

}  // namespace zephyra::test
