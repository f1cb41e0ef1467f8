// Records as comparable lines, for the tests and fuzz targets that check that two ways of
// importing give the same records: a sink that collects them and the rows of a record store.
#pragma once

#include <string>
#include <vector>

#include "core/decoder.h"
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

/// Keeps every record handed over, as its line.
class CollectingSink : public RecordSink {
public:
    void takeRecord(const TelemetryRecord& record) override { rows.push_back(RecordText(record)); }
    std::vector<std::string> rows;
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
