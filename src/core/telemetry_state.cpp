// The telemetry state's few routines.
#include "core/telemetry_state.h"

#include "files/file_io.h"

namespace zephyra {

bool TelemetryState::namesInputFile(const std::string& path) const {
    return FindSameFile(path, OpenedFiles).has_value() ||
           (!DailyLogPath.empty() && NamesSameFile(path, DailyLogPath));
}

}  // namespace zephyra
