// Reading conf.ini from the program's folder at start-up.
#pragma once

#include <QString>
#include <string>

#include "config/conf_ini.h"

namespace zephyra {

/// The settings of conf.ini in `programFolder`. A missing or unreadable file gives the
/// defaults, without a message.
StartupSettings ReadStartupSettings(const QString& programFolder);

/// The default screenshot folder: `programFolder` and the platform's separator (UTF-8).
std::string DefaultImagePath(const QString& programFolder);

}  // namespace zephyra
