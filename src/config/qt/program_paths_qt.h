// The program's folders as this system finds them: the program's own folder, the XDG
// variables and the user's pictures folder.
#pragma once

#include <QString>

#include "config/program_paths.h"

namespace zephyra {

/// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, whether conf.ini stands in `programFolder`, and the
/// pictures folder of the user's XDG user directories when it exists.
PathEnvironment SystemPathEnvironment(const QString& programFolder);

/// The portable or installed layout for the program in `programFolder`.
ProgramPaths LocateProgramFiles(const QString& programFolder);

}  // namespace zephyra
