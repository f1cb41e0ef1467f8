// Helpers for the import and open-command tests: a state with a recording window, KISS
// escaping of test frames, SatNOGS lines, and files in a temporary folder.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "beacon_builder.h"
#include "byte_fields.h"
#include "clock.h"
#include "decoder.h"
#include "fake_source_window.h"
#include "kiss_format.h"
#include "regional.h"
#include "telemetry_state.h"

namespace zephyra::test {

/// One shared state with a recording window, Posix formats and a fixed clock
/// (2024-03-10 09:53:03.250 UTC).
struct ImportRig {
    ImportRig()
        : clock(LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 0}),
          regional(RegionalFormats::Posix()),
          window(state),
          core{state, window, regional, clock} {}

    TelemetryState state;
    FixedClock clock;
    RegionalFormats regional;
    FakeSourceWindow window;
    CoreContext core;
};

/// Names the rows of a parameterised test after their `name` member.
struct RowName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
        return row.param.name;
    }
};

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

/// The bytes of `raw` with C0 and DB escaped as a KISS writer escapes them.
inline std::string Escape(std::string_view raw) {
    std::string out;
    for (const char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == kiss::FEND) {
            out += Bytes({kiss::FESC, kiss::TFEND});
        } else if (b == kiss::FESC) {
            out += Bytes({kiss::FESC, kiss::TFESC});
        } else {
            out += c;
        }
    }
    return out;
}

/// `raw` escaped between two FENDs.
inline std::string Framed(std::string_view raw) {
    return static_cast<char>(kiss::FEND) + Escape(raw) + static_cast<char>(kiss::FEND);
}

/// A numeric timestamp frame, unescaped: command 9 and eight big-endian bytes.
inline std::string NumericTimestamp(std::uint64_t milliseconds) {
    std::string frame(1, static_cast<char>(kiss::kTimestampCommand));
    for (int k = 7; k >= 0; --k) {
        frame += static_cast<char>((milliseconds >> (8 * k)) & 0xFF);
    }
    return frame;
}

/// A beacon whose "TX Packets" channel carries `number`, so that records can be told apart.
inline std::string NumberedKissBeacon(std::uint32_t number) {
    BeaconFields fields = TypicalFields();
    fields.raw[7] = number;
    return KissBeacon(fields);
}

/// Upper-case hex of bytes.
inline std::string Hex(std::string_view bytes) {
    std::string out;
    AppendHex(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return out;
}

/// The 47 bytes of a SatNOGS beacon: the KISS beacon without its command byte, then four
/// trailing bytes.
inline std::string SatnogsBeacon(std::uint32_t number) {
    return NumberedKissBeacon(number).substr(1) + Bytes({0xDE, 0xAD, 0xBE, 0xEF});
}

/// A SatNOGS export line "time|HEX" without its line end.
inline std::string SatnogsLine(std::string_view time, std::string_view frame) {
    return std::string(time) + "|" + Hex(frame);
}

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zephyra-import-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// The full path of `name` in this folder.
    std::string file(std::string_view name) const { return (m_path / name).string(); }
    std::string string() const { return m_path.string(); }

    /// Writes `content` to `name` and gives its full path.
    std::string write(std::string_view name, std::string_view content) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Lowers the soft limit on the size of files this process writes, as a full disk would, and
/// restores it when it goes out of scope. Writes past the limit fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

/// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t PermissionBits(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace zephyra::test
