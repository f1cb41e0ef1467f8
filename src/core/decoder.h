// Recognises a ZEPHYRA-5 beacon in the frame buffer and appends it to the record store.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

/// Takes every decoded record in place of the record store, for a reader that streams records
/// out instead of keeping them (the headless batch).
class RecordSink {
public:
    virtual ~RecordSink() = default;
    /// One decoded beacon; the record is reused for the next one once this returns.
    virtual void takeRecord(const TelemetryRecord& record) = 0;

    /// The record the decoder fills before it hands it over, kept so that its texts keep their
    /// capacity from one beacon to the next.
    TelemetryRecord& scratchRecord() { return m_scratch; }

private:
    TelemetryRecord m_scratch;
};

/// What the decoder and the frame sources work on: the shared state and the services of the
/// window and the platform.
struct CoreContext {
    TelemetryState& state;
    WindowPort& window;
    const RegionalFormats& regional;
    const Clock& clock;
    /// When set, decoded records go here instead of the store: no store limit, no count, no
    /// frame log and nothing shown in the window. The frame sources then log nothing either.
    RecordSink* sink = nullptr;
};

/// Decodes the beacon in the frame buffer when its name field reads "ZEPHYRA-5": counts it,
/// sets the scroll maximum, logs it and stores its record. A full store keeps its records.
/// With a record sink the record goes to the sink alone.
void DecodeBeacon(const CoreContext& core);

/// The value of `channel` (0..8) of the beacon in `buffer` in the channel's unit: the raw field,
/// divided by ten for a channel that counts tenths.
double ChannelValue(const FrameBufferBytes& buffer, int channel);

/// Appends the line "<RxTimeText> | <FrameHexText>" CR LF to the frame log.
void LogReceptionLine(const CoreContext& core);
/// The same, building the line in `scratch`, whose capacity a caller that logs every frame of
/// a file keeps from one line to the next.
void LogReceptionLine(const CoreContext& core, std::string& scratch);

}  // namespace zephyra
