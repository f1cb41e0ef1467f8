// Reading conf.ini at start-up without ever waiting on it: only a regular file of a sensible
// size is read; anything else leaves the defaults and says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/conf_ini.h"
#include "config/program_paths.h"

namespace zephyra {

/// A conf.ini larger than this is not read.
inline constexpr std::size_t kMaxConfIniBytes = std::size_t{1} << 20;

struct ConfIniText {
    /// The file's bytes; no value when it was not read.
    std::optional<std::string> bytes;
    /// Why it was not read, for the status line; empty when it was read or is simply absent.
    std::string problem;
    /// The same reason alone ("PATH is not a regular file"), for other messages.
    std::string reason;
    /// The file's permission bits, when it was read.
    unsigned mode = 0;
};

/// The start-up's warning when conf.ini's `bytes` hold a password or token (a *_PASSWORD or
/// *_TOKEN key with a value) while the permission bits `mode` let others than the owner read
/// it; empty otherwise. The program leaves the mode as it is: the owner decides.
std::string ReadableSecretWarning(const std::string& path, std::string_view bytes, unsigned mode);

/// The bytes of the conf.ini at `path` when it is a regular file of at most kMaxConfIniBytes.
/// A FIFO or a device is opened without waiting and refused, as is a folder or a larger file.
ConfIniText ReadConfIniFile(const std::string& path);

/// The settings of conf.ini's `bytes` for the layout `paths`: ParseConfIni, with the files it
/// names taken from the folder of conf.ini (ConfFilePath).
StartupSettings ParseStartupSettings(const ProgramPaths& paths, std::string_view bytes);

/// The settings of the conf.ini that `paths` names. A file that is absent gives the defaults;
/// one that cannot be read, or no folder to look in, gives them with the reason in `problems`.
/// A secret that others may read is named there too (ReadableSecretWarning).
StartupSettings LoadStartupSettings(const ProgramPaths& paths);

}  // namespace zephyra
