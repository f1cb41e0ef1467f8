// The first start of an installed program writes the commented example conf.ini once, with
// its folders; it never replaces a file that is there, and portable mode writes nothing.
#include "config/first_start.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/conf_ini.h"
#include "config/conf_keys.h"
#include "config/example_conf_ini.h"
#include "files/file_io.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::ReadBytes;
using test::TempFolder;

// Builds an installed layout rooted in the temporary folder: the program folder is home/bin and
// HOME is the temporary folder, with the other PathEnvironment fields left at their defaults, so
// DecideProgramPaths puts conf.ini under home/.config/zephyra5-decoder, as the first test asserts.
ProgramPaths InstalledIn(const TempFolder& home) {
    PathEnvironment environment;
    environment.programFolder = home.file("bin");
    environment.home = home.string();
    return DecideProgramPaths(environment);
}

TEST(FirstStartTest, WritesTheExampleOnceWithItsFolders) {
    TempFolder home;
    const ProgramPaths paths = InstalledIn(home);
    const std::string confIni = home.file(".config/zephyra5-decoder/conf.ini");
    ASSERT_EQ(confIni, paths.confIniPath);

    // WriteExampleConfIni returns the message for the user: on success it names the written path,
    // and it returns an empty string when it writes nothing.
    EXPECT_EQ("Example settings written to " + confIni, WriteExampleConfIni(paths));
    EXPECT_EQ(std::string(kExampleConfIni), ReadBytes(confIni));
    // The configuration folder is created with mode 0700, so only its owner can list, enter or
    // write it.
    EXPECT_EQ(0700u, test::PermissionBits(home.file(".config/zephyra5-decoder")));
    // Nothing else: no temporary file left beside it, no data folder yet.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(paths.configFolder),
                               std::filesystem::directory_iterator()));
    // Writing the example creates only the configuration folder; the data folder under
    // .local/share is left for later starts.
    EXPECT_FALSE(std::filesystem::exists(home.file(".local")));

    // The user's own file stays as it is.
    std::filesystem::remove(confIni);
    // The file is written through the test helper rather than by the program, so the second call
    // meets an existing conf.ini and must leave its bytes as they are.
    home.write(".config/zephyra5-decoder/conf.ini", "TCP_PORT=8100\n");
    EXPECT_EQ("", WriteExampleConfIni(paths));
    EXPECT_EQ("TCP_PORT=8100\n", ReadBytes(confIni));
}

// Returns the bare names in directory iteration order, which is unspecified; the tests only
// compare against lists of zero or one name, so the order never matters.
std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(FirstStartTest, KilledWhileWritingLeavesNothingAndTheNextStartWrites) {
    TempFolder home;
    const ProgramPaths paths = InstalledIn(home);
    ASSERT_EQ("", CreateFolders(paths.configFolder));
    {
        // The probe writer is made only to see which temporary kind the folder supports; the
        // empty-folder check below depends on an anonymous temporary, so other kinds skip the
        // test, and the block ends the probe before the fork.
        AtomicFileWriter probe(paths.configFolder + "/probe");
        if (probe.kind() != TemporaryKind::Anonymous) {
            GTEST_SKIP() << "no anonymous temporary files in " << paths.configFolder;
        }
    }
    // The child process does the interrupted write, so the signal ends only the child and the test
    // process goes on to inspect the folder.
    const pid_t start = ::fork();
    ASSERT_GE(start, 0);
    if (start == 0) {
        // The system ends the start in the middle of writing the example, as a kill would.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        // With a file size limit of 16 bytes, a write that grows a file past 16 bytes raises
        // SIGXFSZ, and the default action restored above ends the child during the example write;
        // the zero core limit keeps that ending from leaving a core file.
        const rlimit small{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The example is longer than 16 bytes, so _exit is reached only if the write was never cut
        // off, and the WIFSIGNALED assertion then fails.
        WriteExampleConfIni(paths);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(start, ::waitpid(start, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the start was not ended while it wrote";
    EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
    // After the kill the folder must hold neither a partial conf.ini nor a leftover temporary
    // file.
    EXPECT_EQ(std::vector<std::string>{}, EntriesOf(paths.configFolder));

    // The next start finds no conf.ini and writes the whole example, leaving conf.ini as the only
    // entry.
    EXPECT_EQ("Example settings written to " + paths.confIniPath, WriteExampleConfIni(paths));
    EXPECT_EQ(std::string(kExampleConfIni), ReadBytes(paths.confIniPath));
    EXPECT_EQ(std::vector<std::string>{"conf.ini"}, EntriesOf(paths.configFolder));
}

TEST(FirstStartTest, AnythingOfThatNameStays) {
    TempFolder home;
    const ProgramPaths paths = InstalledIn(home);
    ASSERT_EQ("", CreateFolders(paths.configFolder));
    struct Row {
        const char* name;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"EmptyFile", [&] { home.write(".config/zephyra5-decoder/conf.ini", ""); }},
        {"DanglingLink",
         [&] { std::filesystem::create_symlink(home.file("nowhere.ini"), paths.confIniPath); }},
        {"Folder", [&] { std::filesystem::create_directory(paths.confIniPath); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // remove_all clears whatever the previous row created, so each row starts with nothing at
        // the conf.ini path.
        std::filesystem::remove_all(paths.confIniPath);
        row.make();
        // symlink_status does not follow links, so a dangling link is seen as a symlink rather
        // than as a missing file, and the type must be the same after the call.
        const auto before = std::filesystem::symlink_status(paths.confIniPath).type();
        EXPECT_EQ("", WriteExampleConfIni(paths));
        EXPECT_EQ(before, std::filesystem::symlink_status(paths.confIniPath).type());
        // No temporary file is left beside the entry, whatever kind the entry is.
        EXPECT_EQ(std::vector<std::string>{"conf.ini"}, EntriesOf(paths.configFolder));
    }
    // The link's target is never created, which shows the writer did not follow the dangling link.
    EXPECT_FALSE(std::filesystem::exists(home.file("nowhere.ini")));
}

TEST(FirstStartTest, PortableModeWritesNothing) {
    TempFolder folder;
    // In portable mode conf.ini lies beside the program, and the call returns an empty message
    // without creating it.
    EXPECT_EQ("", WriteExampleConfIni(PortablePaths(folder.string())));
    EXPECT_FALSE(std::filesystem::exists(folder.file("conf.ini")));
}

TEST(FirstStartTest, WithoutAConfigurationFolderWritesNothing) {
    TempFolder folder;
    PathEnvironment homeless;
    homeless.programFolder = folder.file("bin");
    // A relative HOME with no XDG_CONFIG_HOME leaves the layout without a configuration folder,
    // yet the mode stays Installed, as asserted below.
    homeless.home = "relative";
    const ProgramPaths paths = DecideProgramPaths(homeless);
    ASSERT_EQ(RunMode::Installed, paths.mode);
    EXPECT_EQ("", WriteExampleConfIni(paths));
    // Nothing is created anywhere in the folder, not even the bin folder named as the program
    // folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FirstStartTest, FailureSaysWhy) {
    TempFolder home;
    // A regular file named .config makes creating the configuration folder fail with ENOTDIR,
    // whose system text ends the message.
    home.write(".config", "a file where the folder should be");
    const ProgramPaths paths = InstalledIn(home);
    EXPECT_EQ("Example settings could not be written to " + paths.confIniPath + ": Not a directory",
              WriteExampleConfIni(paths));
}

TEST(FirstStartTest, ExampleReadsAsTheDefaultSettings) {
    const StartupSettings settings = ParseConfIni(kExampleConfIni);
    EXPECT_EQ(std::nullopt, settings.imagePath);
    EXPECT_EQ(std::nullopt, settings.logPath);
    EXPECT_EQ(std::optional<std::string>("127.0.0.1"), settings.link.tcpHost);
    EXPECT_EQ(std::optional<std::uint16_t>(8001), settings.link.tcpPort);
    EXPECT_TRUE(settings.screenshotButton);
    // LOG_PATH appears only as a commented line, which is why logPath stays unset.
    EXPECT_NE(std::string_view::npos, kExampleConfIni.find("\n#LOG_PATH="));
    EXPECT_FALSE(settings.followNewest);
    EXPECT_NE(std::string_view::npos, kExampleConfIni.find("\n#FOLLOW_NEWEST=YES\n"));
    // The station's keys are there to fill in, and forwarding is off until they are.
    EXPECT_EQ(StartupSettings().forwarding, settings.forwarding);
    // Only kConfKeys rows with a forwardingKey belong to the forwarding; each of those keys must
    // appear commented out at the start of a line.
    for (const ConfKey& row : kConfKeys) {
        if (row.forwardingKey == nullptr) {
            continue;
        }
        const std::string_view key = row.name;
        SCOPED_TRACE(key);
        EXPECT_NE(std::string_view::npos, kExampleConfIni.find("\n#" + std::string(key) + "="));
    }
    // The serial TNC's keys are there commented out: the TCP server stays the link.
    EXPECT_FALSE(settings.link.usesSerial());
    for (const std::string_view key :
         {"KISS_SERIAL", "KISS_BAUD", "KISS_INIT", "KISS_INIT_DELAY", "KISS_EXIT"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(std::string_view::npos, kExampleConfIni.find("\n#" + std::string(key) + "="));
    }
    // Its commented-out lines, taken in, are usable values.
    std::string uncommented(kExampleConfIni);
    // Each pass erases the '#' after a newline that starts a KISS_ line, so "\n#KISS_BAUD="
    // becomes "\nKISS_BAUD=". The next search starts at the same position and no longer matches
    // there, so it moves on to the next commented KISS_ line.
    for (std::size_t at = uncommented.find("\n#KISS_"); at != std::string::npos;
         at = uncommented.find("\n#KISS_", at)) {
        uncommented.erase(at + 1, 1);
    }
    const StartupSettings serial = ParseConfIni(uncommented);
    EXPECT_TRUE(serial.link.usesSerial());
    // KISS_INIT, once uncommented and parsed, gives commands separated by carriage returns.
    EXPECT_EQ("KISS ON\rRESTART\r", serial.link.kissInit);
    // The uncommented serial lines parse without a single problem, just like the example as
    // shipped.
    EXPECT_EQ(std::vector<std::string>{}, serial.problems);
    EXPECT_EQ(std::vector<std::string>{}, settings.problems);
}

}  // namespace
}  // namespace zephyra
