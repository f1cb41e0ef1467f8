// Instants in milliseconds since 1970 UTC as the texts that servers and logs take.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"

namespace zephyra {

/// The clock's present instant in milliseconds since 1970 UTC.
std::int64_t UtcMillisecondsNow(const Clock& clock);

/// ISO 8601 in UTC with milliseconds and "Z": "2026-12-13T10:21:33.560Z".
std::string IsoUtcMillisecondsText(std::int64_t utcMilliseconds);

/// The same instant to the second as the window shows it: "2026-12-13 10:21:33 UTC".
std::string UtcSecondsText(std::int64_t utcMilliseconds);

}  // namespace zephyra
