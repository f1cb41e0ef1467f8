// Benchmark input files, written once into a temporary folder: a KISS log of 1,000,000 beacons
// with a numeric timestamp frame before every 10th, and a SatNOGS export of 200,000 lines; and
// the floor to measure imports against: reading a file whole and finding its delimiters.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/byte_fields.h"
#include "core/channel_table.h"
#include "files/file_io.h"
#include "sources/kiss_format.h"
#include "support/whole_file.h"

namespace zephyra::bench {

constexpr int kKissBeacons = 1'000'000;
constexpr int kTimestampEvery = 10;
constexpr int kCsvLines = 200'000;

/// A beacon whose channels change with `n`, so that escapes occur now and then.
inline std::string beacon(std::uint32_t n) {
    std::string frame(kKissBeaconLength, '\0');
    frame.replace(kNameOffset, kNameLength, kSatelliteName);
    auto put = [&frame](int offset, int width, std::uint32_t value) {
        for (int k = 0; k < width; ++k) {
            frame[static_cast<std::size_t>(offset + k)] =
                static_cast<char>((value >> (8 * (width - 1 - k))) & 0xFF);
        }
    };
    put(kObcClockOffset, 4, 1643200496 + n);
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(c)];
        put(info.offset, info.kind == FieldKind::U32 ? 4 : 2, n * 7919u + static_cast<unsigned>(c));
    }
    return frame;
}

inline void appendFramed(std::string& out, std::string_view raw) {
    out += static_cast<char>(kiss::FEND);
    for (const char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == kiss::FEND || b == kiss::FESC) {
            out += static_cast<char>(kiss::FESC);
            out += static_cast<char>(b == kiss::FEND ? kiss::TFEND : kiss::TFESC);
        } else {
            out += c;
        }
    }
    out += static_cast<char>(kiss::FEND);
}

/// The test files, written once into a temporary folder and removed at exit.
class BenchFiles {
public:
    BenchFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zephyra-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_folder = pattern;
        kissPath = (m_folder / "beacons.kss").string();
        csvPath = (m_folder / "export.csv").string();
        writeKiss();
        writeCsv();
    }
    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string kissPath;
    std::string csvPath;

private:
    // Written in chunks, so that generating the files adds little to the peak memory.
    void writeKiss() const {
        std::ofstream out(kissPath, std::ios::binary);
        std::string chunk;
        for (int i = 0; i < kKissBeacons; ++i) {
            if (i % kTimestampEvery == 0) {
                std::string stamp(1, static_cast<char>(kiss::kTimestampCommand));
                const std::uint64_t ms = 1710064383123ull + static_cast<std::uint64_t>(i) * 997;
                for (int k = 7; k >= 0; --k) {
                    stamp += static_cast<char>((ms >> (8 * k)) & 0xFF);
                }
                appendFramed(chunk, stamp);
            }
            appendFramed(chunk, beacon(static_cast<std::uint32_t>(i)));
            if (chunk.size() > (1 << 20)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                chunk.clear();
            }
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }

    void writeCsv() const {
        std::ofstream out(csvPath, std::ios::binary);
        std::string chunk;
        for (int i = 0; i < kCsvLines; ++i) {
            // A few neighbouring duplicates, as real exports have.
            const auto n = static_cast<std::uint32_t>(i % 50 == 0 && i > 0 ? i - 1 : i);
            std::string frame = beacon(n);
            frame.erase(0, 1);  // no command byte, four trailing bytes
            frame.append({'\xDE', '\xAD', '\xBE', '\xEF'});
            chunk += "2024-03-10 09:53:03|";
            AppendHex(chunk, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
            chunk += "\r\n";
            if (chunk.size() > (1 << 20)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                chunk.clear();
            }
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }

    std::filesystem::path m_folder;
};

/// The peak resident memory of this process so far, in MB.
inline double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss counts kilobytes
}

inline const BenchFiles& files() {
    static const BenchFiles instance;
    return instance;
}

inline std::size_t countByte(std::string_view text, char byte) {
    std::size_t count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(
                std::memchr(p, byte, static_cast<std::size_t>(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

inline std::size_t countCrLf(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

/// The floor: read the file whole and find its delimiters.
inline double floorSeconds(const std::string& path, bool kiss) {
    const auto start = std::chrono::steady_clock::now();
    const auto bytes = test::ReadWholeFile(path);
    const std::size_t found =
        kiss ? countByte(*bytes, static_cast<char>(kiss::FEND)) : countCrLf(*bytes);
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zephyra::bench
