// Where the program keeps its files: beside itself (portable) or in the user's XDG folders
// (installed). Plain decisions over the environment's values, so that every case is testable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/conf_ini.h"

namespace zephyra {

/// The folder name below the XDG configuration and data homes and the pictures folder.
inline constexpr std::string_view kProgramFolderName = "zephyra5-decoder";
/// The installed program's screenshot folder below its data folder, when there is no pictures
/// folder.
inline constexpr std::string_view kScreenshotFolderName = "screenshots";

enum class RunMode {
    /// conf.ini beside the program: settings, logs and screenshots stay in its folder.
    Portable,
    /// conf.ini, logs and screenshots in the user's folders.
    Installed,
};

/// What the decision looks at; no value for an environment variable that is not set.
struct PathEnvironment {
    std::string programFolder;
    /// Whether a conf.ini stands in `programFolder`.
    bool confIniBesideProgram = false;
    std::optional<std::string> home;           ///< HOME
    std::optional<std::string> xdgConfigHome;  ///< XDG_CONFIG_HOME
    std::optional<std::string> xdgDataHome;    ///< XDG_DATA_HOME
    /// The user's pictures folder when one exists; empty otherwise.
    std::string picturesFolder;
};

struct ProgramPaths {
    RunMode mode = RunMode::Portable;
    std::string programFolder;
    /// The folder that holds conf.ini; a relative LOG_PATH starts here. Empty when none could
    /// be found (`noConfigFolder` says why).
    std::string configFolder;
    std::string confIniPath;
    /// The default folder of the daily logs; empty when none could be found (`noDataFolder`
    /// says why).
    std::string dataFolder;
    /// The default screenshot prefix, ending in the separator; empty when no folder could be
    /// found (`noDataFolder` says why).
    std::string defaultImagePath;
    /// HOME when it is an absolute path: what a leading "~" of a folder in conf.ini stands
    /// for. Empty otherwise, and `homeProblem` says why.
    std::string homeFolder;
    std::string homeProblem;
    /// Why the installed mode has no configuration folder, or no data folder; empty when it
    /// has one.
    std::string noConfigFolder;
    std::string noDataFolder;
};

/// The folders that this start uses: those of conf.ini, else the defaults.
struct StartupFolders {
    /// The folder of the daily logs; empty when there is none, and nothing is written.
    std::string logFolder;
    /// The screenshot prefix; no value when there is no folder for screenshots.
    std::optional<std::string> imagePath;
    /// Each folder setting that could not be used, and each folder that is missing, with what
    /// applies instead.
    std::vector<std::string> problems;
};

/// Portable mode in `programFolder`: conf.ini, logs and screenshots all there.
ProgramPaths PortablePaths(const std::string& programFolder);

/// Portable when conf.ini stands beside the program; otherwise installed, with conf.ini in
/// $XDG_CONFIG_HOME/zephyra5-decoder (default ~/.config/…), logs in
/// $XDG_DATA_HOME/zephyra5-decoder (default ~/.local/share/…) and screenshots in
/// zephyra5-decoder below the pictures folder, else in screenshots below the data folder (never
/// in the logs' folder itself). An XDG variable or pictures folder that is empty or relative
/// counts as unset; without an absolute HOME to fall back on, the folders it would give are
/// missing, each with the reason.
ProgramPaths DecideProgramPaths(const PathEnvironment& environment);

/// The folders of the daily logs and the screenshots: LOG_PATH and IMAGE_PATH when given (a
/// leading "~" is the home folder; a relative LOG_PATH is taken from the folder of conf.ini),
/// else the defaults of `paths`.
StartupFolders ResolveStartupFolders(const ProgramPaths& paths, const StartupSettings& settings);

/// A file that conf.ini names (SIDS_CA_FILE): a leading "~" (alone or before "/") is the home
/// folder, a relative path is taken from the folder of conf.ini. It stays as written where
/// there is no such folder.
std::string ConfFilePath(const ProgramPaths& paths, const std::string& value);

/// "portable" or "installed".
std::string_view RunModeName(RunMode mode);

/// The mode and where the files are, one item per line, for --help and the about box.
std::string FileLocationsText(const ProgramPaths& paths, const StartupFolders& folders);

}  // namespace zephyra
