// conf.ini from the program's folder.
#include "config/qt/startup_config.h"

#include <QDir>
#include <QFile>

namespace zephyra {

StartupSettings ReadStartupSettings(const QString& programFolder) {
    QFile file(QDir(programFolder).filePath(QString::fromLatin1(kConfIniName)));
    // Any failure to open, a missing file included, returns the default settings with no problem
    // recorded.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return ParseConfIni(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string DefaultImagePath(const QString& programFolder) {
    // The trailing separator makes the result a prefix, so a screenshot's file name can be
    // appended directly.
    return (QDir::toNativeSeparators(programFolder) + QDir::separator()).toStdString();
}

}  // namespace zephyra
