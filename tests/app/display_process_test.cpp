// The window started as a process with and without a display: without a usable one the program
// says so, points to --csv and --plot and exits with status 2, whether it finds that out itself
// or the toolkit fails to start; offscreen and minimal are usable.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/named_rows.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;
using test::RowName;
using test::RunProcess;
using test::TempFolder;

const std::string kBuildFolder = ZEPHYRA_BINARY_DIR;

struct DisplayRow {
    const char* name;
    std::vector<std::string> env;   ///< besides LC_ALL, HOME and XDG_CONFIG_HOME
    std::vector<std::string> args;  ///< before the KISS file
    bool usable;
};

/// A copy of the program without a conf.ini beside it: a window that opens writes the example
/// conf.ini to the configuration folder, which tells that it started.
class DisplayProcessTest : public testing::TestWithParam<DisplayRow> {
protected:
    DisplayProcessTest() {
        fs::create_directories(root.path() / "bin");
        fs::copy_file(kBuildFolder + "/zephyra5-decoder", program);
    }

    TempFolder root;
    fs::path program = root.path() / "bin" / "zephyra5-decoder";
    fs::path confIni = root.path() / "config" / "zephyra5-decoder" / "conf.ini";
};

TEST_P(DisplayProcessTest, StartsOrSaysThereIsNoDisplay) {
    const DisplayRow& row = GetParam();
    std::vector<std::string> env = {"LC_ALL=C", "HOME=" + root.string(),
                                    "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                                    "XDG_RUNTIME_DIR=" + root.string()};
    env.insert(env.end(), row.env.begin(), row.env.end());
    std::vector<std::string> args = row.args;
    args.push_back(root.write("pass.kss", ""));

    // A window that opens runs until it is ended; one that cannot exits by itself.
    const auto run = RunProcess(program.string(), args, env, [&] { return fs::exists(confIni); });

    const std::string noDisplay = "zephyra5-decoder: no usable display";
    if (row.usable) {
        EXPECT_EQ(SIGTERM, run.signal) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find(noDisplay)) << run.err;
    } else {
        EXPECT_EQ(2, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(noDisplay)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("--csv")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("--plot")) << run.err;
        EXPECT_FALSE(fs::exists(confIni));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, DisplayProcessTest,
    testing::Values(
        DisplayRow{"NoDisplayVariables", {}, {}, false},
        DisplayRow{"EmptyPlatformCountsAsUnset", {"QT_QPA_PLATFORM="}, {}, false},
        DisplayRow{"EmptyDisplaysCountAsUnset", {"DISPLAY=", "WAYLAND_DISPLAY="}, {}, false},
        DisplayRow{"DisplayWithoutServer", {"DISPLAY=:99"}, {}, false},
        DisplayRow{"XcbWithoutServer", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:99"}, {}, false},
        DisplayRow{"WaylandWithoutServer", {"WAYLAND_DISPLAY=zephyra-none"}, {}, false},
        DisplayRow{"UnknownPlatform", {"QT_QPA_PLATFORM=nonesuch"}, {}, false},
        DisplayRow{"Offscreen", {"QT_QPA_PLATFORM=offscreen"}, {}, true},
        DisplayRow{"Minimal", {"QT_QPA_PLATFORM=minimal"}, {}, true},
        DisplayRow{"PlatformOption", {"QT_QPA_PLATFORM="}, {"-platform", "offscreen"}, true}),
    RowName());

}  // namespace
}  // namespace zephyra
