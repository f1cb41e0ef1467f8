// The first start of an installed program: the commented example conf.ini is written to the
// user's configuration folder, once.
#pragma once

#include <string>

#include "config/program_paths.h"

namespace zephyra {

/// In installed mode with a configuration folder, writes the example conf.ini when none is
/// there yet (creating its folder; an existing file is never replaced). Gives the status-line text
/// of what happened: empty when nothing was to be done, else where the example went or why it could
/// not be written.
std::string WriteExampleConfIni(const ProgramPaths& paths);

}  // namespace zephyra
