// A clock for tests, benchmarks and fuzz targets: it always reads the instant it was given.
#pragma once

#include "core/clock.h"

namespace zephyra {

/// A clock that always reads the same instant.
class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalReading reading) : m_reading(reading) {}
    LocalReading now() const override { return m_reading; }
    void set(LocalReading reading) { m_reading = reading; }

private:
    LocalReading m_reading;
};

}  // namespace zephyra
