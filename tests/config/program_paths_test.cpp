// The portable and installed layouts: which mode a start takes, where conf.ini, the daily logs
// and the screenshots go with the XDG variables set, unset, empty or relative, and LOG_PATH.
#include "config/program_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/test_files.h"

namespace zephyra {
namespace {

using test::RowName;

struct PathsRow {
    const char* name;
    PathEnvironment environment;
    RunMode mode;
    const char* confIniPath;
    const char* dataFolder;
    const char* defaultImagePath;
};

void PrintTo(const PathsRow& row, std::ostream* out) {
    *out << row.name;
}

PathEnvironment Environment(bool confIniBeside, std::optional<std::string> home,
                            std::optional<std::string> configHome,
                            std::optional<std::string> dataHome, std::string pictures = "") {
    return {"/opt/zephyra", confIniBeside, home, configHome, dataHome, pictures};
}

const std::nullopt_t unset = std::nullopt;

class ProgramPathsTest : public testing::TestWithParam<PathsRow> {};

TEST_P(ProgramPathsTest, DecidesModeAndFolders) {
    const PathsRow& row = GetParam();
    const ProgramPaths paths = DecideProgramPaths(row.environment);
    EXPECT_EQ(row.mode, paths.mode);
    EXPECT_EQ("/opt/zephyra", paths.programFolder);
    EXPECT_EQ(row.confIniPath, paths.confIniPath);
    EXPECT_EQ(std::string(row.confIniPath).substr(0, std::string(row.confIniPath).rfind('/')),
              paths.configFolder);
    EXPECT_EQ(row.dataFolder, paths.dataFolder);
    EXPECT_EQ(row.defaultImagePath, paths.defaultImagePath);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramPathsTest,
    testing::Values(
        PathsRow{
            "ConfIniBesideProgramIsPortable",
            Environment(true, "/home/ana", "/home/ana/cfg", "/home/ana/data", "/home/ana/Bilder"),
            RunMode::Portable, "/opt/zephyra/conf.ini", "/opt/zephyra", "/opt/zephyra/"},
        PathsRow{"InstalledWithDefaults", Environment(false, "/home/ana", unset, unset),
                 RunMode::Installed, "/home/ana/.config/zephyra5-decoder/conf.ini",
                 "/home/ana/.local/share/zephyra5-decoder",
                 "/home/ana/.local/share/zephyra5-decoder/screenshots/"},
        PathsRow{"InstalledWithPicturesFolder",
                 Environment(false, "/home/ana", unset, unset, "/home/ana/Bilder"),
                 RunMode::Installed, "/home/ana/.config/zephyra5-decoder/conf.ini",
                 "/home/ana/.local/share/zephyra5-decoder", "/home/ana/Bilder/zephyra5-decoder/"},
        PathsRow{"InstalledWithXdgVariables",
                 Environment(false, "/home/ana", "/srv/cfg/", "/srv/data", "/srv/pics/"),
                 RunMode::Installed, "/srv/cfg/zephyra5-decoder/conf.ini",
                 "/srv/data/zephyra5-decoder", "/srv/pics/zephyra5-decoder/"},
        PathsRow{"EmptyXdgVariablesAreIgnored", Environment(false, "/home/ana/", "", ""),
                 RunMode::Installed, "/home/ana/.config/zephyra5-decoder/conf.ini",
                 "/home/ana/.local/share/zephyra5-decoder",
                 "/home/ana/.local/share/zephyra5-decoder/screenshots/"},
        PathsRow{"RelativeXdgVariablesAreIgnored", Environment(false, "/home/ana", "cfg", "./data"),
                 RunMode::Installed, "/home/ana/.config/zephyra5-decoder/conf.ini",
                 "/home/ana/.local/share/zephyra5-decoder",
                 "/home/ana/.local/share/zephyra5-decoder/screenshots/"},
        PathsRow{"XdgVariablesWithoutHome", Environment(false, unset, "/srv/cfg", "/srv/data"),
                 RunMode::Installed, "/srv/cfg/zephyra5-decoder/conf.ini",
                 "/srv/data/zephyra5-decoder", "/srv/data/zephyra5-decoder/screenshots/"},
        PathsRow{"NoHomeFallsBackToProgramFolder", Environment(false, unset, unset, unset),
                 RunMode::Portable, "/opt/zephyra/conf.ini", "/opt/zephyra", "/opt/zephyra/"},
        PathsRow{"RelativeHomeAndOnlyOneXdgVariableFallsBack",
                 Environment(false, "home", "/srv/cfg", unset), RunMode::Portable,
                 "/opt/zephyra/conf.ini", "/opt/zephyra", "/opt/zephyra/"}),
    RowName{});

TEST(LogFolderTest, LogPathAbsoluteRelativeOrDefault) {
    struct Row {
        const char* name;
        RunMode mode;
        std::optional<std::string> logPath;
        const char* folder;
    };
    const ProgramPaths installed =
        DecideProgramPaths(Environment(false, "/home/ana", unset, unset));
    const ProgramPaths portable = DecideProgramPaths(Environment(true, "/home/ana", unset, unset));
    const Row rows[] = {
        {"InstalledDefault", RunMode::Installed, std::nullopt,
         "/home/ana/.local/share/zephyra5-decoder"},
        {"PortableDefault", RunMode::Portable, std::nullopt, "/opt/zephyra"},
        {"EmptyIsDefault", RunMode::Installed, "", "/home/ana/.local/share/zephyra5-decoder"},
        {"AbsoluteAsWritten", RunMode::Installed, "/media/Logs/", "/media/Logs/"},
        {"AbsolutePortable", RunMode::Portable, "/media/Logs", "/media/Logs"},
        {"RelativeToConfIniInstalled", RunMode::Installed, "Kiss/logs",
         "/home/ana/.config/zephyra5-decoder/Kiss/logs"},
        {"RelativeToConfIniPortable", RunMode::Portable, "../logs/", "/opt/zephyra/../logs/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartupSettings settings;
        settings.logPath = row.logPath;
        EXPECT_EQ(row.folder,
                  LogFolder(row.mode == RunMode::Installed ? installed : portable, settings));
    }
}

TEST(FileLocationsTextTest, NamesModeAndFolders) {
    const ProgramPaths installed =
        DecideProgramPaths(Environment(false, "/home/ana", unset, unset));
    EXPECT_EQ(
        "Mode: installed (no conf.ini beside the program)\n"
        "Settings: /home/ana/.config/zephyra5-decoder/conf.ini\n"
        "Daily logs: /home/ana/.local/share/zephyra5-decoder/\n"
        "Screenshots: /home/ana/Bilder/\n",
        FileLocationsText(installed, "/home/ana/.local/share/zephyra5-decoder",
                          "/home/ana/Bilder/"));
    const ProgramPaths portable = PortablePaths("/opt/zephyra");
    EXPECT_EQ(
        "Mode: portable (conf.ini beside the program)\n"
        "Settings: /opt/zephyra/conf.ini\n"
        "Daily logs: /opt/zephyra/\n"
        "Screenshots: /opt/zephyra/\n",
        FileLocationsText(portable, "/opt/zephyra", "/opt/zephyra/"));
}

}  // namespace
}  // namespace zephyra
