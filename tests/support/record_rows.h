// Records as comparable lines, for the tests and fuzz targets that check that two ways of
// importing give the same records: a sink that collects decoded beacons as the lines of the
// records they would make, and the rows of a record store.
#pragma once

#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/frame.h"
#include "core/regional.h"
#include "core/telemetry_state.h"

namespace zephyra::test {

/// A record as one line, the on-board time included.
inline std::string RecordText(const TelemetryRecord& record) {
    std::string text = record.RxTime + ";" + record.ObcTime + ";";
    for (const std::string& value : record.Values) {
        text += value + ";";
    }
    return text;
}

/// Keeps every beacon handed over, as the line of the record the store would make of it.
class CollectingSink : public BeaconSink {
public:
    explicit CollectingSink(const RegionalFormats& regional) : m_regional(regional) {}
    void takeBeacon(const Beacon& beacon, const ReceptionTime& time) override {
        std::string rxTime;
        AppendReceptionTimeText(rxTime, time, m_regional);
        TelemetryRecord record;
        FillRecord(record, beacon, rxTime, m_regional);
        rows.push_back(RecordText(record));
    }
    std::vector<std::string> rows;

private:
    const RegionalFormats& m_regional;
};

/// The lines of records 1..RecordCount of `state`.
inline std::vector<std::string> StoredRows(const TelemetryState& state) {
    std::vector<std::string> rows;
    for (int r = 1; r <= state.RecordCount; ++r) {
        rows.push_back(RecordText(state.RecordStore[r]));
    }
    return rows;
}

}  // namespace zephyra::test
