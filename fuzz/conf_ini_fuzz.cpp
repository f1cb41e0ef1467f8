// conf.ini parsing over arbitrary bytes: never crashes, and what it returns is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/conf_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zephyra::StartupSettings settings = zephyra::ParseConfIni(bytes);
    // The label ends on the last server text it was given.
    if (!settings.serverTextHistory.empty() &&
        settings.serverTextHistory.back() != settings.serverText) {
        std::abort();
    }
    if (settings.link.tcpPort && *settings.link.tcpPort == 0) {
        std::abort();
    }
    // Problems are named up to the limit and the rest only counted.
    if (settings.problems.size() > zephyra::kMaxNamedProblems ||
        (settings.unnamedProblems > 0 && settings.problems.size() != zephyra::kMaxNamedProblems)) {
        std::abort();
    }
    return 0;
}
