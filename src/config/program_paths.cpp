// The portable and installed layouts of the program's files.
#include "config/program_paths.h"

#include "config/conf_values.h"

namespace zephyra {

namespace {

bool isAbsolute(std::string_view path) {
    // Only a leading "/" counts as absolute; "~/x" and "x" do not.
    return !path.empty() && path.front() == '/';
}

/// `folder` and `name` joined by one "/".
std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "/a/" and "/a" with "b" both give "/a/b"; an empty folder gives "/b".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

/// `folder` ending in "/", the form a screenshot prefix needs.
std::string withSeparator(std::string_view folder) {
    std::string path(folder);
    // As joined without a name: "/a" gives "/a/", and an empty folder gives "/".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

/// The XDG base folder: the variable when it holds an absolute path, else `home` and
/// `fallback`; empty when neither is absolute.
std::string xdgBase(const std::optional<std::string>& variable, std::string_view home,
                    std::string_view fallback) {
    // A relative value of the variable is passed over for the home fallback: with no variable and
    // home "/home/u", ".config" gives "/home/u/.config".
    if (variable && isAbsolute(*variable)) {
        return *variable;
    }
    // home is empty whenever HOME was unset or relative, so then neither base is absolute and the
    // result is empty.
    if (!home.empty()) {
        return joined(home, fallback);
    }
    return {};
}

/// `path` with a leading "~" (alone or before "/") made the home folder; no value when it
/// begins so and there is no home folder. Other paths stay as they are.
std::optional<std::string> expandHome(const std::string& path, std::string_view home) {
    // "~user/x" and "a/~" stay as they are; "~/logs" with home "/home/u" becomes "/home/u/logs".
    if (path != "~" && !path.starts_with("~/")) {
        return path;
    }
    if (home.empty()) {
        return std::nullopt;
    }
    return std::string(home) + path.substr(1);
}

}  // namespace

ProgramPaths PortablePaths(const std::string& programFolder) {
    // Settings, logs and the default screenshot folder all share the program folder.
    ProgramPaths paths;
    paths.mode = RunMode::Portable;
    paths.programFolder = programFolder;
    paths.configFolder = programFolder;
    paths.confIniPath = joined(programFolder, kConfIniName);
    paths.dataFolder = programFolder;
    paths.defaultImagePath = withSeparator(programFolder);
    return paths;
}

ProgramPaths DecideProgramPaths(const PathEnvironment& environment) {
    std::string home;
    std::string homeProblem;
    // An unusable HOME does not stop the start: home stays empty and the problem is kept as text
    // for the messages that need it.
    if (!environment.home || environment.home->empty()) {
        homeProblem = "HOME is not set";
    } else if (!isAbsolute(*environment.home)) {
        homeProblem = "HOME " + QuotedConfValue(*environment.home) + " is not an absolute path";
    } else {
        home = *environment.home;
    }

    // A conf.ini beside the program means portable mode, yet the home folder is kept so that "~"
    // in its paths can still be expanded.
    if (environment.confIniBesideProgram) {
        ProgramPaths paths = PortablePaths(environment.programFolder);
        paths.homeFolder = home;
        paths.homeProblem = homeProblem;
        return paths;
    }
    ProgramPaths paths;
    paths.mode = RunMode::Installed;
    paths.programFolder = environment.programFolder;
    paths.homeFolder = home;
    paths.homeProblem = homeProblem;
    const std::string configBase = xdgBase(environment.xdgConfigHome, home, ".config");
    if (configBase.empty()) {
        // The text names both causes, e.g. "HOME is not set and XDG_CONFIG_HOME names no absolute
        // folder".
        paths.noConfigFolder = homeProblem + " and XDG_CONFIG_HOME names no absolute folder";
    } else {
        paths.configFolder = joined(configBase, kProgramFolderName);
        paths.confIniPath = joined(paths.configFolder, kConfIniName);
    }
    const std::string dataBase = xdgBase(environment.xdgDataHome, home, ".local/share");
    if (dataBase.empty()) {
        paths.noDataFolder = homeProblem + " and XDG_DATA_HOME names no absolute folder";
    } else {
        paths.dataFolder = joined(dataBase, kProgramFolderName);
    }
    // A folder of its own, never the logs' folder: a picture there would be read as a log.
    if (isAbsolute(environment.picturesFolder)) {
        paths.defaultImagePath =
            withSeparator(joined(environment.picturesFolder, kProgramFolderName));
    } else if (!paths.dataFolder.empty()) {
        // With no absolute pictures folder the screenshots get a subfolder of the data folder;
        // with neither, there is no default and screenshots end up off.
        paths.defaultImagePath = withSeparator(joined(paths.dataFolder, kScreenshotFolderName));
    }
    return paths;
}

StartupFolders ResolveStartupFolders(const ProgramPaths& paths, const StartupSettings& settings) {
    StartupFolders folders;
    // One suffix for both the LOG_PATH and the IMAGE_PATH problem.
    const std::string noHome =
        " cannot be expanded (" +
        (paths.homeProblem.empty() ? std::string("no home folder") : paths.homeProblem) + "); ";

    std::optional<std::string> logFolder;
    // An empty LOG_PATH counts as not set. A relative one is taken from the configuration folder:
    // "logs" becomes "<config folder>/logs".
    if (settings.logPath && !settings.logPath->empty()) {
        logFolder = expandHome(*settings.logPath, paths.homeFolder);
        if (!logFolder) {
            folders.problems.push_back(
                "conf.ini: LOG_PATH " + QuotedConfValue(*settings.logPath) + noHome +
                (paths.dataFolder.empty()
                     ? "no daily logs are written"
                     : "the daily logs go to " + withSeparator(paths.dataFolder)));
        } else if (!isAbsolute(*logFolder) && !paths.configFolder.empty()) {
            logFolder = joined(paths.configFolder, *logFolder);
        }
    } else if (paths.dataFolder.empty()) {
        folders.problems.push_back("daily logs not written: " + paths.noDataFolder);
    }
    // The data folder stands in when LOG_PATH is unset, empty or cannot be expanded; it may itself
    // be empty, and then no daily logs are written.
    folders.logFolder = logFolder.value_or(paths.dataFolder);

    // Unlike LOG_PATH, an empty IMAGE_PATH is kept as set, and a relative one is not joined to the
    // configuration folder.
    if (settings.imagePath) {
        folders.imagePath = expandHome(*settings.imagePath, paths.homeFolder);
        if (!folders.imagePath) {
            folders.problems.push_back(
                "conf.ini: IMAGE_PATH " + QuotedConfValue(*settings.imagePath) + noHome +
                (paths.defaultImagePath.empty() ? "screenshots are off"
                                                : "screenshots go to " + paths.defaultImagePath));
        }
    } else if (paths.defaultImagePath.empty()) {
        folders.problems.push_back("screenshots off: " + paths.noDataFolder);
    }
    // The default applies only when IMAGE_PATH was missing or could not be expanded.
    if (!folders.imagePath && !paths.defaultImagePath.empty()) {
        folders.imagePath = paths.defaultImagePath;
    }
    return folders;
}

std::string ConfFilePath(const ProgramPaths& paths, const std::string& value) {
    // A "~" path without a home folder comes back unchanged; an empty or absolute path stays, and
    // a relative one is joined to the configuration folder.
    const std::optional<std::string> path = expandHome(value, paths.homeFolder);
    if (!path) {
        return value;
    }
    if (!path->empty() && !isAbsolute(*path) && !paths.configFolder.empty()) {
        return joined(paths.configFolder, *path);
    }
    return *path;
}

std::string_view RunModeName(RunMode mode) {
    // Every mode other than Portable reads as "installed".
    return mode == RunMode::Portable ? "portable" : "installed";
}

std::string FileLocationsText(const ProgramPaths& paths, const StartupFolders& folders) {
    std::string text;
    text += "Mode: ";
    text += RunModeName(paths.mode);
    text += paths.mode == RunMode::Portable ? " (conf.ini beside the program)\n"
                                            : " (no conf.ini beside the program)\n";
    text += "Settings: ";
    // Where a file or folder is missing, the line gives the reason kept when the paths were
    // decided.
    text += paths.confIniPath.empty() ? "none (" + paths.noConfigFolder + ")" : paths.confIniPath;
    text += "\nDaily logs: ";
    text += folders.logFolder.empty() ? "none (" + paths.noDataFolder + ")"
                                      : withSeparator(folders.logFolder);
    text += "\nScreenshots: ";
    // A missing screenshot path is explained by the data folder's problem, the same text the daily
    // logs line shows.
    text += folders.imagePath ? *folders.imagePath : "none (" + paths.noDataFolder + ")";
    text += '\n';
    return text;
}

}  // namespace zephyra
