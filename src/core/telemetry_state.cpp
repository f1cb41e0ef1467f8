// The telemetry state's few routines.
#include "core/telemetry_state.h"

#include "core/file_io.h"

namespace zephyra {

bool TelemetryState::namesInputFile(const std::string& path) const {
    for (const std::string& opened : OpenedFiles) {
        if (NamesSameFile(path, opened)) {
            return true;
        }
    }
    return !DailyLogPath.empty() && NamesSameFile(path, DailyLogPath);
}

}  // namespace zephyra
