// Whether the window can have a display, decided before the toolkit starts, and what the
// program says when it cannot: the window needs one, the batch modes do not.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zephyra {

/// The exit status when the window has no usable display.
inline constexpr int kNoDisplay = 2;

/// The toolkit platform the window is asked to start on: the value after the last "-platform"
/// (or "--platform") among the arguments, else `platformVariable` (QT_QPA_PLATFORM); empty
/// when neither names one. Null and empty values count as unset.
std::string RequestedPlatform(std::span<const std::string> args, const char* platformVariable);

/// Why the window has no display to start on: no platform is named and neither DISPLAY nor
/// WAYLAND_DISPLAY is set (null and empty values count as unset). Empty when the toolkit may
/// try; a named platform such as offscreen or minimal needs neither.
std::string MissingDisplay(std::string_view platform, const char* display,
                           const char* waylandDisplay);

/// Why the toolkit could not start `platform` (empty: its default one).
std::string PlatformFailure(std::string_view platform);

/// The lines for standard error when the window has no usable display: `reason`, and the
/// modes that need none.
std::string NoDisplayText(std::string_view program, std::string_view reason);

}  // namespace zephyra
