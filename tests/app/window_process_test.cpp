// The window run as a process with a folder on its command line: the folder's exports are
// opened, a bare-LF one rewritten with CR LF, and its other ".csv" files are left as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::ReadBytes;
using test::RunProcess;
using test::TempFolder;

const std::string kBuildFolder = ZEPHYRA_BINARY_DIR;

TEST(WindowProcess, AFolderOnTheCommandLineRewritesOnlyItsExports) {
    TempFolder home;
    TempFolder folder;
    // The files are opened in name order: the export comes after the others.
    const std::string sheetContent = "Name,Date,Voltage\nBeacon,2024-03-10,7.4\n";
    const std::string sheet = folder.write("a-sheet.csv", sheetContent);
    const std::string blobContent{'\x7f', 'E', 'L', 'F', '\x02', '\n', '\0', '\xff', '\n'};
    const std::string blob = folder.write("b-blob.csv", blobContent);
    const std::string exportPath = folder.write("z-export.csv", "2024-03-10 09:53:01|8182\n");

    const auto run =
        RunProcess(kBuildFolder + "/zephyra5-decoder", {folder.string()},
                   {"LC_ALL=C", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                    "XDG_RUNTIME_DIR=" + home.string()},
                   [&] { return ReadBytes(exportPath).find("\r\n") != std::string::npos; });
    EXPECT_EQ("2024-03-10 09:53:01|8182\r\n", ReadBytes(exportPath)) << run.err;
    EXPECT_EQ(sheetContent, ReadBytes(sheet));
    EXPECT_EQ(blobContent, ReadBytes(blob));
}

}  // namespace
}  // namespace zephyra
