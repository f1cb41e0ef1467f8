// The environment behind the portable and installed layouts.
#include "config/qt/program_paths_qt.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zephyra {

namespace {

std::optional<std::string> variable(const char* name) {
    // A variable that is set but empty still gives a value, an empty string. Only an unset one
    // gives no value, so the path decision can tell the two apart.
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name).toStdString();
}

}  // namespace

PathEnvironment SystemPathEnvironment(const QString& programFolder) {
    PathEnvironment environment;
    environment.programFolder = programFolder.toStdString();
    environment.confIniBesideProgram =
        QFileInfo::exists(QDir(programFolder).filePath(QString::fromLatin1(kConfIniName)));
    environment.home = variable("HOME");
    environment.xdgConfigHome = variable("XDG_CONFIG_HOME");
    environment.xdgDataHome = variable("XDG_DATA_HOME");
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures location Qt names may not exist. Only an existing folder is kept; otherwise
    // picturesFolder stays empty and screenshots go below the data folder.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        environment.picturesFolder = pictures.toStdString();
    }
    return environment;
}

ProgramPaths LocateProgramFiles(const QString& programFolder) {
    return DecideProgramPaths(SystemPathEnvironment(programFolder));
}

}  // namespace zephyra
