// The rules for a headless output file: it is never an input, and an existing file is replaced
// only when it is empty or holds what this program writes there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

inline constexpr std::string_view kNotAnEarlierReport =
    "exists and is not an earlier report (its first line is not the report's header line); it "
    "is left as it is";
inline constexpr std::string_view kNotAPicture =
    "exists and is not a PNG picture; it is left as it is";
/// The first eight bytes of every PNG file.
inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

/// Why `outPath` (the `what`: "report", "picture") may not be written, or no value when it may:
/// it names one of `arguments`, a
/// folder, or an existing non-empty regular file that does not begin with `signature` (then
/// the reason is `notOurs`). `direct` tells whether it is a file that is not a regular one
/// (a FIFO, a device), written as it is.
std::optional<std::string> RefuseOut(const std::string& outPath,
                                     const std::vector<std::string>& arguments,
                                     std::string_view what, std::string_view signature,
                                     std::string_view notOurs, bool& direct);

}  // namespace zephyra
