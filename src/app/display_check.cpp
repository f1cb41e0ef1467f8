// The display check of the window.
#include "app/display_check.h"

namespace zephyra {

namespace {

// Null and empty both count as unset, so a DISPLAY exported with an empty value counts as missing.
bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string RequestedPlatform(std::span<const std::string> args, const char* platformVariable) {
    std::string platform = isSet(platformVariable) ? platformVariable : "";
    // The toolkit reads the option wherever it stands, as it reads it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") {
            platform = args[i + 1];
            ++i;
        }
    }
    return platform;
}

std::string MissingDisplay(std::string_view platform, const char* display,
                           const char* waylandDisplay) {
    // A named platform skips the check entirely, since it may need no display.
    if (!platform.empty() || isSet(display) || isSet(waylandDisplay)) {
        return {};
    }
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

std::string PlatformFailure(std::string_view platform) {
    if (platform.empty()) {
        return "the window system could not be reached";
    }
    return "the toolkit's platform \"" + std::string(platform) + "\" could not be started";
}

// Both lines start with the program's name and end in a newline, ready for standard error.
std::string NoDisplayText(std::string_view program, std::string_view reason) {
    std::string text;
    text += program;
    text += ": no usable display: ";
    text += reason;
    text += '\n';
    text += program;
    text +=
        ": the window needs one; without a display use --csv OUT FILE... or --plot OUT.png "
        "FILE... (see --help)\n";
    return text;
}

}  // namespace zephyra
