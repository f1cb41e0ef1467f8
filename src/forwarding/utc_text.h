// Instants in milliseconds since 1970 UTC as the texts that servers and logs take.
#pragma once

#include <cstdint>
#include <string>

namespace zephyra {

/// ISO 8601 in UTC with milliseconds and "Z": "2026-12-13T10:21:33.560Z".
std::string IsoUtcMillisecondsText(std::int64_t utcMilliseconds);

}  // namespace zephyra
