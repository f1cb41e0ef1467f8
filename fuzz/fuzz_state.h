// One telemetry state for every fuzz input, brought back to its start before each: building the
// record store anew would cost more than the import itself. The imports never read old slots.
#pragma once

#include "core/telemetry_state.h"

namespace zephyra::fuzz {

inline TelemetryState& FreshState() {
    static TelemetryState state;
    state.resetStore();
    state.FrameBuffer.fill(0);
    state.RxTimeText.clear();
    state.FrameHexText.clear();
    state.FrameLog.clear();
    return state;
}

}  // namespace zephyra::fuzz
