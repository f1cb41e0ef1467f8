// The outbox over a folder whose segment, cursor and list files hold arbitrary bytes: opening
// it and reading every cursor through never crashes or hangs, hands out entries in order, each
// below the number the next append gets, and always reaches an entry appended after opening.
//
// The input: a layout byte (bits 0-1: one to four segments; bits 2-4: which of the three cursor
// files are replaced; bit 5: whether the list of cursor names is; bit 6: numbers near the
// highest the outbox takes), then for each segment a byte that its first number lies beyond
// the one before and its bytes, then the bytes of each replaced file. Bytes come as parts: a 16-bit
// little-endian length, then that many bytes.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "forwarding/outbox.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kNames{"SiDS https://db.example/api/ #0", "MQTT a:1883",
                                                 "InfluxDB http://a:8086/write?db=z"};
constexpr std::string_view kAppended = "appended after opening";

std::string_view takePart(std::string_view& input) {
    if (input.size() < 2) {
        input = {};
        return {};
    }
    const std::size_t length = static_cast<std::uint8_t>(input[0]) |
                               (static_cast<std::size_t>(static_cast<std::uint8_t>(input[1])) << 8);
    input.remove_prefix(2);
    const std::string_view part = input.substr(0, length);
    input.remove_prefix(part.size());
    return part;
}

std::uint8_t takeByte(std::string_view& input) {
    if (input.empty()) {
        return 0;
    }
    const auto byte = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return byte;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A folder of this process in memory when the system has one (syncs cost nothing there).
fs::path scratch(std::string_view name) {
    std::error_code error;
    const fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("outbox_fuzz-" + zephyra::DecimalText(::getpid()) + "-" + std::string(name));
}

/// The cursor files and the list as an outbox makes them for kNames, by file name.
struct MadeFiles {
    std::vector<std::pair<std::string, std::string>> cursors;  ///< sorted by file name
    std::string list;
};

const MadeFiles& madeFiles() {
    static const MadeFiles made = [] {
        MadeFiles files;
        const fs::path folder = scratch("made");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        {
            zephyra::Outbox::OpenResult opened = zephyra::Outbox::open(folder.string());
            if (!opened.outbox) {
                std::abort();
            }
            for (const std::string_view name : kNames) {
                if (!opened.outbox->openCursor(name)) {
                    std::abort();
                }
            }
        }
        for (const auto& file : fs::directory_iterator(folder)) {
            std::ifstream in(file.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            const std::string name = file.path().filename().string();
            if (name.ends_with(zephyra::kCursorSuffix)) {
                files.cursors.emplace_back(name, std::move(bytes));
            } else if (name == zephyra::kCursorListName) {
                files.list = std::move(bytes);
            }
        }
        std::sort(files.cursors.begin(), files.cursors.end());
        fs::remove_all(folder, ignored);
        return files;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const MadeFiles& made = madeFiles();
    static const fs::path folder = scratch("outbox");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);

    const std::uint8_t layout = takeByte(input);
    std::uint64_t first = (layout & 0x40) != 0 ? (std::uint64_t{1} << 62) - 600 : 0;
    for (int segment = 0; segment <= (layout & 3); ++segment) {
        first += takeByte(input);
        std::string name;
        zephyra::AppendDecimal(name, first, 20);
        writeFile(folder / (name + std::string(zephyra::kSegmentSuffix)), takePart(input));
    }
    // The cursor files and the list as the outbox made them, or the input's bytes.
    for (std::size_t i = 0; i < made.cursors.size(); ++i) {
        writeFile(folder / made.cursors[i].first,
                  (layout >> (2 + i) & 1) != 0 ? takePart(input) : made.cursors[i].second);
    }
    writeFile(folder / zephyra::kCursorListName,
              (layout & 0x20) != 0 ? takePart(input) : std::string_view(made.list));

    zephyra::OutboxOptions options;
    options.segmentBytes = 256;
    zephyra::Outbox::OpenResult opened = zephyra::Outbox::open(folder.string(), options);
    if (!opened.outbox) {
        std::abort();
    }
    zephyra::Outbox& outbox = *opened.outbox;
    std::vector<zephyra::Outbox::CursorId> cursors;
    for (const std::string_view name : {kNames[0], kNames[1], kNames[2], std::string_view("new")}) {
        const std::optional<zephyra::Outbox::CursorId> cursor = outbox.openCursor(name);
        if (!cursor) {
            std::abort();
        }
        cursors.push_back(*cursor);
    }
    const zephyra::OutboxAppendResult appended = outbox.append(kAppended);
    if (!appended.appended) {
        std::abort();
    }

    for (const zephyra::Outbox::CursorId cursor : cursors) {
        std::optional<zephyra::OutboxEntry> last;
        for (std::size_t take = 1;; take = take % 5 + 1) {
            const std::vector<zephyra::OutboxEntry> entries = outbox.read(cursor, take, 64);
            if (entries.empty()) {
                break;
            }
            for (const zephyra::OutboxEntry& entry : entries) {
                if (entry.sequence >= outbox.nextSequence() ||
                    (last && entry.sequence <= last->sequence)) {
                    std::abort();
                }
                last = entry;
            }
            if (!outbox.acknowledge(cursor, entries.back().sequence)) {
                std::abort();
            }
        }
        outbox.takeNotices(cursor);
        if (outbox.counts(cursor).waiting != 0 || !last || last->sequence != appended.sequence ||
            last->bytes != kAppended) {
            std::abort();
        }
    }
    opened.outbox.reset();
    fs::remove_all(folder, ignored);
    return 0;
}
