// The portable and installed layouts of the program's files.
#include "config/program_paths.h"

namespace zephyra {

namespace {

bool isAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

/// `folder` and `name` joined by one "/".
std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

/// `folder` ending in "/", the form a screenshot prefix needs.
std::string withSeparator(std::string_view folder) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

/// The XDG base folder: the variable when it holds an absolute path, else HOME and `fallback`;
/// empty when neither is absolute.
std::string xdgBase(const std::optional<std::string>& variable,
                    const std::optional<std::string>& home, std::string_view fallback) {
    if (variable && isAbsolute(*variable)) {
        return *variable;
    }
    if (home && isAbsolute(*home)) {
        return joined(*home, fallback);
    }
    return {};
}

}  // namespace

ProgramPaths PortablePaths(const std::string& programFolder) {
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
    if (environment.confIniBesideProgram) {
        return PortablePaths(environment.programFolder);
    }
    const std::string configBase = xdgBase(environment.xdgConfigHome, environment.home, ".config");
    const std::string dataBase = xdgBase(environment.xdgDataHome, environment.home, ".local/share");
    if (configBase.empty() || dataBase.empty()) {
        // No user folder to be found: the program's own folder is all there is.
        return PortablePaths(environment.programFolder);
    }
    ProgramPaths paths;
    paths.mode = RunMode::Installed;
    paths.programFolder = environment.programFolder;
    paths.configFolder = joined(configBase, kProgramFolderName);
    paths.confIniPath = joined(paths.configFolder, kConfIniName);
    paths.dataFolder = joined(dataBase, kProgramFolderName);
    // A folder of its own, never the logs' folder: a picture there would be read as a log.
    paths.defaultImagePath =
        withSeparator(environment.picturesFolder.empty()
                          ? joined(paths.dataFolder, kScreenshotFolderName)
                          : joined(environment.picturesFolder, kProgramFolderName));
    return paths;
}

std::string LogFolder(const ProgramPaths& paths, const StartupSettings& settings) {
    if (!settings.logPath || settings.logPath->empty()) {
        return paths.dataFolder;
    }
    if (isAbsolute(*settings.logPath)) {
        return *settings.logPath;
    }
    return joined(paths.configFolder, *settings.logPath);
}

std::string_view RunModeName(RunMode mode) {
    return mode == RunMode::Portable ? "portable" : "installed";
}

std::string FileLocationsText(const ProgramPaths& paths, std::string_view logFolder,
                              std::string_view imagePath) {
    std::string text;
    text += "Mode: ";
    text += RunModeName(paths.mode);
    text += paths.mode == RunMode::Portable ? " (conf.ini beside the program)\n"
                                            : " (no conf.ini beside the program)\n";
    text += "Settings: ";
    text += paths.confIniPath;
    text += "\nDaily logs: ";
    text += withSeparator(logFolder);
    text += "\nScreenshots: ";
    text += imagePath;
    text += '\n';
    return text;
}

}  // namespace zephyra
