// Recognises a ZEPHYRA-5 beacon in the frame buffer and appends it to the record store.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

/// What the decoder and the frame sources work on: the shared state and the services of the
/// window and the platform.
struct CoreContext {
    TelemetryState& state;
    WindowPort& window;
    const RegionalFormats& regional;
    const Clock& clock;
};

/// Decodes the beacon in the frame buffer when its name field reads "ZEPHYRA-5": counts it,
/// sets the scroll maximum, logs it and stores its record. A full store keeps its records.
void DecodeBeacon(const CoreContext& core);

/// Appends the line "<RxTimeText> | <FrameHexText>" CR LF to the frame log.
void LogReceptionLine(const CoreContext& core);
/// The same, building the line in `scratch`, whose capacity a caller that logs every frame of
/// a file keeps from one line to the next.
void LogReceptionLine(const CoreContext& core, std::string& scratch);

}  // namespace zephyra
