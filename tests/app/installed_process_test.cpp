// The program run as a process in both modes: --help names the mode and the files, and the
// window of a program without a conf.ini beside it writes the example to the user's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/example_conf_ini.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunProcess;
using test::TempFolder;

const std::string kBuildFolder = ZEPHYRA_BINARY_DIR;

/// A copy of the built program in a folder of its own, without a conf.ini beside it.
class InstalledProcess : public testing::Test {
protected:
    InstalledProcess() {
        fs::create_directories(bin);
        fs::copy_file(kBuildFolder + "/zephyra5-decoder", program);
    }

    TempFolder root;
    fs::path bin = root.path() / "bin";
    fs::path program = bin / "zephyra5-decoder";
    fs::path home = root.path() / "home";
};

TEST(PortableProcess, HelpSaysPortableModeAndTheProgramFolder) {
    const auto help = RunProcess(kBuildFolder + "/zephyra5-decoder", {"--help"}, {"LC_ALL=C"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.out.find("\n\nMode: portable (conf.ini beside the program)\n"
                                               "Settings: " +
                                               kBuildFolder + "/conf.ini\n"))
        << help.out;
}

TEST_F(InstalledProcess, HelpSaysInstalledModeAndTheUserFoldersAndWritesNothing) {
    const auto help = RunProcess(program.string(), {"--help"},
                                 {"LC_ALL=C", "HOME=" + home.string(), "XDG_DATA_HOME=relative"});
    EXPECT_EQ(0, help.exitCode);
    const std::string share = home.string() + "/.local/share/zephyra5-decoder/";
    EXPECT_TRUE(
        help.out.ends_with("\nMode: installed (no conf.ini beside the program)\n"
                           "Settings: " +
                           home.string() + "/.config/zephyra5-decoder/conf.ini\n" +
                           "Daily logs: " + share + "\nScreenshots: " + share + "screenshots/\n"))
        << help.out;
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(InstalledProcess, WindowWritesTheExampleConfIniOnlyInTheUserFolder) {
    const fs::path confIni = root.path() / "config" / "zephyra5-decoder" / "conf.ini";
    const auto run = RunProcess(program.string(), {},
                                {"LC_ALL=C", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                                 "XDG_RUNTIME_DIR=" + root.path().string()},
                                [&] { return fs::exists(confIni); });
    EXPECT_EQ(std::string(kExampleConfIni), ReadBytes(confIni)) << run.err;
    // Beside the program only the program; no logs before the first beacon.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(bin), fs::directory_iterator()));
    EXPECT_FALSE(fs::exists(home / ".local"));
}

}  // namespace
}  // namespace zephyra
