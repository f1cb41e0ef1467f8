// The portable and installed layouts: which mode a start takes, where conf.ini, the daily logs
// and the screenshots go with the XDG variables set, unset, empty or relative, and LOG_PATH.
#include "config/program_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// The expected layout for one environment; name becomes the test case's name through RowName.
struct PathsRow {
    const char* name;
    PathEnvironment environment;
    RunMode mode;
    const char* confIniPath;
    const char* dataFolder;
    const char* defaultImagePath;
};

// Fills PathEnvironment in declaration order: the program folder is always /opt/zephyra, followed
// by whether conf.ini lies beside it, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and the pictures
// folder, which is an empty string unless given.
PathEnvironment Environment(bool confIniBeside, std::optional<std::string> home,
                            std::optional<std::string> configHome,
                            std::optional<std::string> dataHome, std::string pictures = "") {
    return {"/opt/zephyra", confIniBeside, home, configHome, dataHome, pictures};
}

// Marks a variable that is not set at all, as distinct from the empty string that some rows pass
// for a variable set to nothing.
const std::nullopt_t unset = std::nullopt;

class ProgramPathsTest : public testing::TestWithParam<PathsRow> {};

// The configuration folder must be conf.ini's path up to its last slash. For
// "/home/ana/.config/zephyra5-decoder/conf.ini" that is "/home/ana/.config/zephyra5-decoder"; for
// an empty path, rfind gives npos, substr(0, npos) gives "", and so no folder is expected.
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

// Portable mode ignores HOME and every XDG folder. In installed mode only absolute XDG and
// pictures folders count, and a trailing slash in them is not doubled. A pictures folder replaces
// the screenshots folder under the data folder. Without an absolute HOME, each folder that has no
// absolute XDG variable comes out empty. The default image path is a prefix, so it ends in a
// slash.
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
        PathsRow{"NoHomeIsInstalledWithoutUserFolders", Environment(false, unset, unset, unset),
                 RunMode::Installed, "", "", ""},
        PathsRow{"RelativeHomeAndOnlyOneXdgVariable",
                 Environment(false, "home", "/srv/cfg", unset, "home/Pictures"), RunMode::Installed,
                 "/srv/cfg/zephyra5-decoder/conf.ini", "", ""},
        PathsRow{"RelativePicturesFolderIsIgnored",
                 Environment(false, "/home/ana", unset, unset, "Pictures"), RunMode::Installed,
                 "/home/ana/.config/zephyra5-decoder/conf.ini",
                 "/home/ana/.local/share/zephyra5-decoder",
                 "/home/ana/.local/share/zephyra5-decoder/screenshots/"}),
    RowName());

/// Without an absolute HOME the folders that need it are missing, each with the reason.
TEST(ProgramPathsTest, SaysWhyAUserFolderIsMissing) {
    // homeFolder is empty without an absolute HOME; noConfigFolder and noDataFolder hold the
    // reason a folder is missing and are empty when it exists.
    struct Row {
        const char* name;
        PathEnvironment environment;
        const char* homeFolder;
        const char* noConfigFolder;
        const char* noDataFolder;
    };
    // An empty HOME is reported as not set, and a relative HOME is quoted. Each reason names the
    // XDG variable that could have stood in, and is empty when that variable supplied the folder.
    // Portable mode needs no HOME, so no reasons appear.
    const Row rows[] = {
        {"AbsoluteHome", Environment(false, "/home/ana", unset, unset), "/home/ana", "", ""},
        {"Unset", Environment(false, unset, unset, unset), "",
         "HOME is not set and XDG_CONFIG_HOME names no absolute folder",
         "HOME is not set and XDG_DATA_HOME names no absolute folder"},
        {"Empty", Environment(false, "", unset, "/srv/data"), "",
         "HOME is not set and XDG_CONFIG_HOME names no absolute folder", ""},
        {"Relative", Environment(false, "home", "/srv/cfg", "data"), "", "",
         "HOME \"home\" is not an absolute path and XDG_DATA_HOME names no absolute folder"},
        {"PortableNeedsNoHome", Environment(true, unset, unset, unset), "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramPaths paths = DecideProgramPaths(row.environment);
        EXPECT_EQ(row.homeFolder, paths.homeFolder);
        EXPECT_EQ(row.noConfigFolder, paths.noConfigFolder);
        EXPECT_EQ(row.noDataFolder, paths.noDataFolder);
    }
}

TEST(StartupFoldersTest, FoldersOfConfIniOrTheDefaults) {
    struct Row {
        const char* name;
        PathEnvironment environment;
        std::optional<std::string> logPath;
        std::optional<std::string> imagePath;
        const char* logFolder;
        std::optional<std::string> screenshots;
        std::vector<std::string> problems;
    };
    const PathEnvironment installed = Environment(false, "/home/ana", unset, unset);
    const PathEnvironment portable = Environment(true, "/home/ana", unset, unset);
    const PathEnvironment xdgOnly = Environment(false, unset, "/srv/cfg", "/srv/data");
    const PathEnvironment homeless = Environment(false, unset, unset, unset);
    // An empty LOG_PATH means the default, but an empty IMAGE_PATH is kept as an empty prefix.
    // Relative values, including "../" and "~bob", are joined unchanged to conf.ini's folder. "~"
    // and "~/" expand from HOME in both modes. Values keep their trailing slash as written. When
    // the tilde cannot expand, the default is used with a problem; when there is no default
    // either, the log folder is empty and screenshots are off.
    const Row rows[] = {
        {"InstalledDefaults",
         installed,
         unset,
         unset,
         "/home/ana/.local/share/zephyra5-decoder",
         "/home/ana/.local/share/zephyra5-decoder/screenshots/",
         {}},
        {"PortableDefaults", portable, unset, unset, "/opt/zephyra", "/opt/zephyra/", {}},
        {"EmptyLogPathIsDefault",
         installed,
         "",
         unset,
         "/home/ana/.local/share/zephyra5-decoder",
         "/home/ana/.local/share/zephyra5-decoder/screenshots/",
         {}},
        {"EmptyImagePathIsTheEmptyPrefix",
         installed,
         unset,
         "",
         "/home/ana/.local/share/zephyra5-decoder",
         "",
         {}},
        {"AbsoluteAsWritten",
         installed,
         "/media/Logs/",
         "/media/Shots/x-",
         "/media/Logs/",
         "/media/Shots/x-",
         {}},
        {"AbsolutePortable", portable, "/media/Logs", unset, "/media/Logs", "/opt/zephyra/", {}},
        {"RelativeLogPathFromConfIniInstalled",
         installed,
         "Kiss/logs",
         unset,
         "/home/ana/.config/zephyra5-decoder/Kiss/logs",
         "/home/ana/.local/share/zephyra5-decoder/screenshots/",
         {}},
        {"RelativeLogPathFromConfIniPortable",
         portable,
         "../logs/",
         unset,
         "/opt/zephyra/../logs/",
         "/opt/zephyra/",
         {}},
        {"TildeIsTheHomeFolder",
         portable,
         "~/logs",
         "~/Shots/",
         "/home/ana/logs",
         "/home/ana/Shots/",
         {}},
        {"TildeAlone", installed, "~", "~", "/home/ana", "/home/ana", {}},
        {"TildeOfAnotherUserIsRelative",
         installed,
         "~bob/logs",
         unset,
         "/home/ana/.config/zephyra5-decoder/~bob/logs",
         "/home/ana/.local/share/zephyra5-decoder/screenshots/",
         {}},
        {"TildeWithoutHome",
         xdgOnly,
         "~/logs",
         "~/shots/",
         "/srv/data/zephyra5-decoder",
         "/srv/data/zephyra5-decoder/screenshots/",
         {"conf.ini: LOG_PATH \"~/logs\" cannot be expanded (HOME is not set); the daily logs "
          "go to /srv/data/zephyra5-decoder/",
          "conf.ini: IMAGE_PATH \"~/shots/\" cannot be expanded (HOME is not set); screenshots "
          "go to /srv/data/zephyra5-decoder/screenshots/"}},
        {"WithoutHome",
         homeless,
         unset,
         unset,
         "",
         unset,
         {"daily logs not written: HOME is not set and XDG_DATA_HOME names no absolute folder",
          "screenshots off: HOME is not set and XDG_DATA_HOME names no absolute folder"}},
        {"TildeAndNoDefaultWithoutHome",
         homeless,
         "~/logs",
         "~/shots/",
         "",
         unset,
         {"conf.ini: LOG_PATH \"~/logs\" cannot be expanded (HOME is not set); no daily logs "
          "are written",
          "conf.ini: IMAGE_PATH \"~/shots/\" cannot be expanded (HOME is not set); screenshots "
          "are off"}},
        {"AbsoluteFoldersWithoutHome",
         homeless,
         "/media/logs",
         "/media/shots/",
         "/media/logs",
         "/media/shots/",
         {}},
    };
    // Only the two conf.ini paths are set; every other setting keeps its default.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartupSettings settings;
        settings.logPath = row.logPath;
        settings.imagePath = row.imagePath;
        const StartupFolders folders =
            ResolveStartupFolders(DecideProgramPaths(row.environment), settings);
        EXPECT_EQ(row.logFolder, folders.logFolder);
        EXPECT_EQ(row.screenshots, folders.imagePath);
        EXPECT_EQ(row.problems, folders.problems);
    }
}

// Absolute values stay as they are and "~" expands from HOME; other relative values are joined to
// the configuration folder. Without a configuration folder or absolute HOME, values come back
// unchanged.
TEST(ConfFilePathTest, HomeAndTheFolderOfConfIni) {
    const ProgramPaths installed =
        DecideProgramPaths(Environment(false, "/home/ana", unset, unset));
    const ProgramPaths homeless = DecideProgramPaths(Environment(false, "home", unset, unset));
    struct Row {
        const char* value;
        // The row holds a reference to a layout, which is fine because both layouts outlive the
        // rows.
        const ProgramPaths& paths;
        const char* path;
    };
    const Row rows[] = {
        {"/etc/ssl/ca.pem", installed, "/etc/ssl/ca.pem"},
        {"~/certs/ca.pem", installed, "/home/ana/certs/ca.pem"},
        {"~", installed, "/home/ana"},
        {"ca.pem", installed, "/home/ana/.config/zephyra5-decoder/ca.pem"},
        {"certs/My CA.pem", installed, "/home/ana/.config/zephyra5-decoder/certs/My CA.pem"},
        {"~/ca.pem", homeless, "~/ca.pem"},
        {"ca.pem", homeless, "ca.pem"},
        {"~user/ca.pem", installed, "/home/ana/.config/zephyra5-decoder/~user/ca.pem"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(row.path, ConfFilePath(row.paths, row.value));
    }
}

// The StartupFolders are given in the order log folder, image path, problems. The log folder is
// printed with a trailing slash, the screenshot prefix as given, and a missing location as "none"
// with the layout's reason in parentheses; the screenshots take the data folder's reason.
TEST(FileLocationsTextTest, NamesModeAndFolders) {
    const ProgramPaths installed =
        DecideProgramPaths(Environment(false, "/home/ana", unset, unset));
    EXPECT_EQ(
        "Mode: installed (no conf.ini beside the program)\n"
        "Settings: /home/ana/.config/zephyra5-decoder/conf.ini\n"
        "Daily logs: /home/ana/.local/share/zephyra5-decoder/\n"
        "Screenshots: /home/ana/Bilder/\n",
        FileLocationsText(installed,
                          {"/home/ana/.local/share/zephyra5-decoder", "/home/ana/Bilder/", {}}));
    const ProgramPaths portable = PortablePaths("/opt/zephyra");
    EXPECT_EQ(
        "Mode: portable (conf.ini beside the program)\n"
        "Settings: /opt/zephyra/conf.ini\n"
        "Daily logs: /opt/zephyra/\n"
        "Screenshots: /opt/zephyra/\n",
        FileLocationsText(portable, {"/opt/zephyra", "/opt/zephyra/", {}}));
    const ProgramPaths homeless = DecideProgramPaths(Environment(false, "home", unset, unset));
    EXPECT_EQ(
        "Mode: installed (no conf.ini beside the program)\n"
        "Settings: none (HOME \"home\" is not an absolute path and XDG_CONFIG_HOME names no "
        "absolute folder)\n"
        "Daily logs: none (HOME \"home\" is not an absolute path and XDG_DATA_HOME names no "
        "absolute folder)\n"
        "Screenshots: none (HOME \"home\" is not an absolute path and XDG_DATA_HOME names no "
        "absolute folder)\n",
        FileLocationsText(homeless, {"", std::nullopt, {}}));
}

}  // namespace
}  // namespace zephyra
