// Reading conf.ini at start-up: only a regular file of at most 1 MiB is read, never waited for;
// anything else gives the defaults and the reason, a missing file gives them silently.
#include "config/startup_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Binary mode keeps "\r\n" byte for byte, and the temporary stream closes, flushing the file, at
// the end of the statement.
void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ConfIniFileTest, ReadsOnlyARegularFileOfAtMostOneMebibyte) {
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::optional<std::size_t> size;  ///< the size read; no value when not read
        const char* reason;               ///< what follows the path in the problem
    };
    // "TCP_PORT=1\r\n" is 12 bytes. A missing file gives no bytes and no problem. Links are
    // followed: a dangling link reports the system error, and /dev/zero is rejected as not regular
    // rather than read. A FIFO is rejected without waiting for a writer.
    const Row rows[] = {
        {"RegularFile", [](const std::string& p) { WriteFile(p, "TCP_PORT=1\r\n"); }, 12, ""},
        {"Missing", [](const std::string&) {}, std::nullopt, ""},
        {"DanglingLink", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
         std::nullopt, ": No such file or directory"},
        {"Fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, std::nullopt,
         " is not a regular file"},
        {"LinkToDevZero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         std::nullopt, " is not a regular file"},
        {"Folder", [](const std::string& p) { fs::create_directory(p); }, std::nullopt,
         " is not a regular file"},
        {"ExactlyOneMebibyte",
         [](const std::string& p) {
             WriteFile(p, "");
             // resize_file fills with zero bytes up to 1 << 20 = 1048576 bytes, the largest size
             // still read; the next row adds one byte and is refused.
             fs::resize_file(p, 1 << 20);
         },
         std::size_t{1} << 20, ""},
        {"LargerThanOneMebibyte",
         [](const std::string& p) {
             WriteFile(p, "");
             fs::resize_file(p, (1 << 20) + 1);
         },
         std::nullopt, " is larger than 1 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        const std::string path = folder.file("conf.ini");
        row.make(path);
        const ConfIniText text = ReadConfIniFile(path);
        EXPECT_EQ(row.size,
                  text.bytes ? std::optional<std::size_t>(text.bytes->size()) : std::nullopt);
        // The problem wraps the reason for the user, while the reason alone is the path followed
        // by the row's text; both are empty when the file is read or missing.
        EXPECT_EQ(*row.reason == '\0'
                      ? std::string()
                      : "conf.ini not read: " + path + row.reason + "; the defaults apply",
                  text.problem);
        EXPECT_EQ(*row.reason == '\0' ? std::string() : path + row.reason, text.reason);
    }
}

TEST(ConfIniFileTest, UnreadableFileSaysWhy) {
    // Root can read a file with no permission bits set, so the check cannot fail there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const TempFolder folder;
    const std::string path = folder.write("conf.ini", "SCREENSHOT=NO\r\n");
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ("conf.ini not read: " + path + ": Permission denied; the defaults apply",
              ReadConfIniFile(path).problem);
}

TEST(StartupSettingsTest, ReadsConfIniOfTheLayoutOrSaysWhyNot) {
    const TempFolder folder;
    // The invalid port gives a problem, but the valid SCREENSHOT=NO in the same file still takes
    // effect.
    folder.write("conf.ini", "SCREENSHOT=NO\r\nTCP_PORT=x\r\n");
    const StartupSettings read = LoadStartupSettings(PortablePaths(folder.string()));
    EXPECT_FALSE(read.screenshotButton);
    EXPECT_EQ(std::vector<std::string>{"conf.ini: TCP_PORT \"x\" is not a port number 1..65535; "
                                       "no port is set"},
              read.problems);

    const TempFolder fifoFolder;
    ::mkfifo(fifoFolder.file("conf.ini").c_str(), 0600);
    // A FIFO at the conf.ini path gives the default settings, seen in screenshotButton staying
    // true, and the reason.
    const StartupSettings fifo = LoadStartupSettings(PortablePaths(fifoFolder.string()));
    EXPECT_TRUE(fifo.screenshotButton);
    EXPECT_EQ(std::vector<std::string>{"conf.ini not read: " + fifoFolder.file("conf.ini") +
                                       " is not a regular file; the defaults apply"},
              fifo.problems);

    // The extra certificate authority of the forwarding lies beside conf.ini when relative.
    const TempFolder station;
    // Blanks around the '=' are dropped, and the relative value is joined to the folder of
    // conf.ini.
    station.write("conf.ini", "SIDS_CA_FILE = certs/ca.pem\r\n");
    EXPECT_EQ(station.file("certs/ca.pem"),
              LoadStartupSettings(PortablePaths(station.string())).forwarding.caFile);

    // With HOME unset the installed layout has no conf.ini path, so the problem reports the
    // layout's reason instead of a file error.
    PathEnvironment homeless;
    homeless.programFolder = folder.file("bin");
    const StartupSettings none = LoadStartupSettings(DecideProgramPaths(homeless));
    EXPECT_TRUE(none.screenshotButton);
    EXPECT_EQ(std::vector<std::string>{"conf.ini not read: HOME is not set and XDG_CONFIG_HOME "
                                       "names no absolute folder; the defaults apply"},
              none.problems);
}

TEST(StartupSettingsTest, WarnsOnceOfASecretThatOthersMayRead) {
    struct Row {
        const char* name;
        const char* bytes;
        unsigned mode;
        bool warned;
    };
    // A warning is given when group or others have any permission bit and a password or token key
    // is present with a value, even on a commented-out line; an empty password gives none, and
    // neither does mode 0600.
    const Row rows[] = {
        {"PasswordReadableByAll", "MQTT_PASSWORD=pw\r\n", 0644, true},
        {"TokenReadableByTheGroup", "INFLUX_TOKEN = tk\r\n", 0640, true},
        {"CommentedOutPasswordStillShows", "#INFLUX_PASSWORD=pw\r\n", 0604, true},
        {"OwnerOnly", "MQTT_PASSWORD=pw\r\n", 0600, false},
        {"EmptyPassword", "MQTT_PASSWORD=\r\nMQTT_USER=me\r\n", 0644, false},
        {"NoSecret", "MQTT_HOST=broker\r\n", 0666, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        folder.write("conf.ini", row.bytes);
        // chmod sets the exact mode, so the process umask has no effect on the row.
        ASSERT_EQ(0, ::chmod(folder.file("conf.ini").c_str(), row.mode));
        const StartupSettings read = LoadStartupSettings(PortablePaths(folder.string()));
        const std::string path = folder.file("conf.ini");
        const std::vector<std::string> expected =
            row.warned ? std::vector<std::string>{"conf.ini: " + path +
                                                  " holds a password or token and others may "
                                                  "read it; make it readable by its owner only: "
                                                  "chmod 600 " +
                                                  path}
                       : std::vector<std::string>{};
        EXPECT_EQ(expected, read.problems);
        struct stat status {};
        ASSERT_EQ(0, ::stat(path.c_str(), &status));
        // Reading the file must leave its permission bits as they were.
        EXPECT_EQ(row.mode, status.st_mode & 0777U) << "the mode is the owner's to change";
    }
}

}  // namespace
}  // namespace zephyra
