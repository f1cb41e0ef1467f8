// The program run as a process: the headless CSV batch, --help, --version and usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/beacon_builder.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::BeaconFields;
using test::KissBeacon;
using test::KissFramed;
using test::RunProcess;
using test::SatnogsHex;
using test::TypicalFields;

// Path of the program under test in the build folder; every test starts it as a child process, so
// only exit status, standard streams and files on disk are checked.
const std::string kProgram = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";

// AddressSanitizer reserves terabytes of address space and keeps freed memory in quarantine:
// a lowered address-space limit stops it from starting, and resident memory says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
// Header row that starts every CSV report: the time column, then the nine channel captions, each
// followed by a semicolon (the last one too), then a CRLF line end.
const std::string kHeader =
    "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
    "TX PA Temp;TX Packets;RX Packets;\r\n";

// Starts from TypicalFields and sets only the two raw values the tests vary: index 0 appears in
// the OBC Reboots column and index 6 in TX PA Temp. For example, Fields(1, 253) decoded from a
// KISS log gives a row with 1 reboot and 25.3.
BeaconFields Fields(std::int64_t reboots, std::int64_t paTemp) {
    BeaconFields f = TypicalFields();
    f.raw[0] = reboots;
    f.raw[6] = paTemp;
    return f;
}

// Builds the text frame that stamps a KISS log with a time: the given text plus " UTC", after two
// leading bytes and before a closing C0. Every beacon framed after it takes this time in its row,
// so both beacons of day.kss share "2022-02-09 10:00:00.123 UTC".
std::string TextTimestamp(std::string_view time) {
    return std::string("\xC0\x09", 2) + std::string(time) + " UTC\xC0";
}

// Fixture that gives each test its own folder holding day.kss and export.csv, and starts the
// program with a fixed locale and with HOME set to that folder.
class BatchProcess : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, so tests never share it;
        // removing it first clears whatever an aborted earlier run left behind.
        dir = fs::temp_directory_path() /
              ("zephyra-batch-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Two beacons in a KISS log; the second holds a C0 in its payload (escaped on disk).
        BeaconFields escaped = Fields(2, -5);
        // 0xC0DB puts the bytes C0 and DB into the payload, which the framing must escape on disk;
        // decoded, the value reads back as 49371 in RX Packets (0xC0 * 256 + 0xDB = 49152 + 219).
        escaped.raw[8] = 0xC0DB;
        write("day.kss", TextTimestamp("2022-02-09 10:00:00.123") +
                             KissFramed(KissBeacon(Fields(1, 253))) +
                             KissFramed(KissBeacon(escaped)));
        // The export keeps its bare LF line ends on disk; WritesTheCsvReportOfKissLogsThenExports
        // checks that the file is byte for byte the same after a run.
        write("export.csv", bareLfExport());
    }
    /// Two lines of a SatNOGS export, newest first, with bare LF line ends.
    static std::string bareLfExport() {
        // Raw TX PA Temp values 0 and 250 come out as "0" and "25" in the report. The report lists
        // the export's rows oldest first, although the file lists the newest first.
        return "2022-02-10 11:00:02|" + SatnogsHex(Fields(4, 0)) + "\n" + "2022-02-10 11:00:01|" +
               SatnogsHex(Fields(3, 250)) + "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps the bytes exactly as given, with no line-end translation, because the
    // framing and the CRLF checks depend on them.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // LC_ALL picks the report's decimal separator: "C" gives a point and de_DE.UTF-8 a comma. HOME
    // points at the test folder, so anything the program writes under HOME lands there and
    // TearDown removes it.
    test::ProcessResult run(const std::vector<std::string>& args, const std::string& locale = "C") {
        // No display and no platform plugin setting: the batch must not need either.
        return RunProcess(kProgram, args, {"LC_ALL=" + locale, "HOME=" + dir.string()});
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    /// Runs the program in the test's folder through the shell, which adds `redirections`.
    test::ProcessResult runHere(const std::vector<std::string>& args,
                                const std::string& redirections = "") {
        // The shell receives the folder as $0 and the program with its arguments as "$@". It
        // changes into the folder, so relative names resolve there, and opens `redirections`
        // before exec, so the program inherits those descriptors already open.
        std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\" " + redirections,
                                          dir.string(), kProgram};
        shell.insert(shell.end(), args.begin(), args.end());
        return RunProcess("/bin/sh", shell, {"LC_ALL=C", "HOME=" + dir.string()});
    }
    /// The names in the test's folder.
    std::vector<std::string> names() { return test::FolderNames(dir.string()); }

    fs::path dir;
};

std::string RecordLine(std::string_view rx, std::string_view reboots, std::string_view rxPackets,
                       std::string_view paTemp) {
    return std::string(rx) + ";" + std::string(reboots) + ";3;4000;120;-250;21;" +
           std::string(paTemp) + ";1234567;" + std::string(rxPackets) + ";\r\n";
}

// The export is named before the KISS log, yet the report lists the KISS log's rows first and the
// export's after them.
TEST_F(BatchProcess, WritesTheCsvReportOfKissLogsThenExports) {
    const auto result = run({"--csv", path("out.csv"), path("export.csv"), path("day.kss")});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_EQ("", result.out);
    const std::string expected = kHeader +
                                 RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25.3") +
                                 RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0.5") +
                                 RecordLine("2022-02-10 11:00:01", "3", "7654321", "25") +
                                 RecordLine("2022-02-10 11:00:02", "4", "7654321", "0");
    // Compares every byte: the header, the semicolons, the CRLF ends and the scaled values (253
    // becomes 25.3, -5 becomes -0.5).
    EXPECT_EQ(expected, read(dir / "out.csv"));
    // The bare-LF export was decoded as the open command decodes it after rewriting its line
    // ends, but it was not rewritten.
    EXPECT_EQ(bareLfExport(), read(dir / "export.csv"));
}

// "-" sends the report to standard output. The German locale swaps only the decimal point for a
// comma (25,3 and -0,5); the field separator stays a semicolon.
TEST_F(BatchProcess, DashWritesToStandardOutputWithRegionalSeparator) {
    const auto result = run({"--csv", "-", path("day.kss")}, "de_DE.UTF-8");
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(kHeader + RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25,3") +
                  RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0,5"),
              result.out);
}

// Each row names one failing input or output. A failing input still lets the report be written
// from the other inputs, while an output that cannot be created means no report at all.
TEST_F(BatchProcess, ProblemsGoToStandardErrorWithExitStatusOne) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string errText;
        bool reportWritten;
    };
    const Row rows[] = {
        {"MissingInput",
         {"--csv", path("out.csv"), path("missing.kss"), path("day.kss")},
         "zephyra5-decoder: " + path("missing.kss") + ": No such file or directory\n",
         true},
        {"FifoAsInput",
         {"--csv", path("out.csv"), path("pipe.kss"), path("day.kss")},
         "zephyra5-decoder: " + path("pipe.kss") + ": cannot be read\n",
         true},
        {"OutputFolderMissing",
         {"--csv", path("no/such/out.csv"), path("day.kss")},
         "zephyra5-decoder: " + path("no/such/out.csv") + ": ",
         false},
    };
    // A FIFO without a writer: opening it must not wait for one.
    ASSERT_EQ(0, ::mkfifo(path("pipe.kss").c_str(), 0600));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed before each run, so the existence check below reflects only this row's run.
        fs::remove(dir / "out.csv");
        const auto result = run(row.args);
        // A signal of 0 means a crash or a kill cannot pass as the expected failure.
        EXPECT_EQ(0, result.signal);
        EXPECT_EQ(1, result.exitCode);
        // Position 0 means the error text starts with the expected message. For the missing folder
        // only the part up to the colon is fixed, because the system's reason follows it.
        EXPECT_EQ(0u, result.err.find(row.errText)) << result.err;
        EXPECT_EQ(row.reportWritten, fs::exists(dir / "out.csv"));
    }
    // The readable file's records are in the report all the same.
    run({"--csv", path("out.csv"), path("missing.kss"), path("day.kss")});
    // 25.3 is the TX PA Temp of day.kss's first beacon, so its rows reached the report although
    // the input named before it was missing.
    EXPECT_NE(std::string::npos, read(dir / "out.csv").find(";25.3;"));
}

// All 2500 beacons follow one time frame. With the header that makes 2501 line ends, and the last
// row must be the beacon with 2500 reboots, so no beacon is dropped or cut off.
TEST_F(BatchProcess, EveryBeaconBecomesARowBeyondTheWindowsThousand) {
    std::string log = TextTimestamp("2022-02-09 10:00:00.000");
    for (int i = 1; i <= 2500; ++i) {
        log += KissFramed(KissBeacon(Fields(i, 1)));
    }
    write("big.kss", log);
    const auto result = run({"--csv", "-", path("big.kss")});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(2501, std::count(result.out.begin(), result.out.end(), '\n'));
    EXPECT_TRUE(
        result.out.ends_with(RecordLine("2022-02-09 10:00:00.000 UTC", "2500", "7654321", "0.1")))
        << result.out.substr(result.out.size() - 200);
}

// Each row names as OUT either an input under another spelling (a dot segment, a symbolic link or
// a hard link) or an existing file that is not a report (another KISS log, an export, a folder).
// Each run must end with status 2 before any input is read.
TEST_F(BatchProcess, OutThatIsAnInputOrNotAReportIsRefusedBeforeAnythingIsRead) {
    write("b.kss", read(dir / "day.kss"));
    write("c.csv", bareLfExport());
    fs::create_symlink(path("day.kss"), path("link.kss"));
    fs::create_hard_link(path("day.kss"), path("hard.kss"));
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"Literal", {"--csv", path("day.kss"), path("day.kss")}},
        {"DotSlash", {"--csv", (dir / "." / "day.kss").string(), path("day.kss")}},
        {"SymbolicLink", {"--csv", path("link.kss"), path("day.kss")}},
        {"HardLink", {"--csv", path("hard.kss"), path("day.kss")}},
        {"OtherKissLog", {"--csv", path("b.kss"), path("day.kss")}},
        {"SatnogsExport", {"--csv", path("c.csv"), path("export.csv")}},
        {"Folder", {"--csv", dir.string(), path("day.kss")}},
    };
    // Reads the contents of every file a row could touch now, so each row can show that none of
    // them changed.
    const std::vector<std::string> names = {"day.kss", "b.kss", "c.csv", "export.csv"};
    std::vector<std::string> before;
    for (const std::string& name : names) {
        before.push_back(read(dir / name));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run(row.args);
        EXPECT_EQ(2, result.exitCode) << result.err;
        // The message starts with the program's name and with OUT exactly as it was given.
        EXPECT_EQ(0u, result.err.find("zephyra5-decoder: " + row.args[1] + ": ")) << result.err;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(before[i], read(dir / names[i])) << names[i];
        }
        EXPECT_TRUE(fs::is_symlink(path("link.kss")));
    }
    // Nothing else was written: no report, no temporary file.
    EXPECT_EQ(6, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// OUT may be overwritten when it is a previous report, an empty file, a link to either, or a link
// to a file that does not exist yet; the link is kept and its target receives the report.
TEST_F(BatchProcess, EarlierReportEmptyFileAndLinksAreReplaced) {
    const auto first = run({"--csv", path("out.csv"), path("day.kss")});
    ASSERT_EQ(0, first.exitCode) << first.err;
    const std::string dayReport = read(dir / "out.csv");

    // An earlier report, through a link too: the link stays, its target gets the new report.
    fs::create_symlink(path("out.csv"), path("link.csv"));
    const auto again = run({"--csv", path("link.csv"), path("day.kss"), path("export.csv")});
    EXPECT_EQ(0, again.exitCode) << again.err;
    EXPECT_TRUE(fs::is_symlink(path("link.csv")));
    // day.kss alone gives the header and two rows, which is three line ends; with export.csv added
    // the new report has five.
    EXPECT_EQ(3, std::ranges::count(dayReport, '\n'));
    EXPECT_EQ(5, std::ranges::count(read(dir / "out.csv"), '\n'));

    // An empty file is replaced; a dangling link writes its target.
    write("empty.csv", "");
    EXPECT_EQ(0, run({"--csv", path("empty.csv"), path("day.kss")}).exitCode);
    EXPECT_EQ(dayReport, read(dir / "empty.csv"));
    // The link is made before new.csv exists, so it dangles until the program writes its target.
    fs::create_symlink(path("new.csv"), path("dangling.csv"));
    const auto dangling = run({"--csv", path("dangling.csv"), path("day.kss")});
    EXPECT_EQ(0, dangling.exitCode) << dangling.err;
    EXPECT_TRUE(fs::is_symlink(path("dangling.csv")));
    EXPECT_EQ(dayReport, read(dir / "new.csv"));

    // A file that is not a regular one is written as it is.
    const auto devNull = run({"--csv", "/dev/null", path("day.kss")});
    EXPECT_EQ(0, devNull.exitCode) << devNull.err;
    struct stat info {};
    ASSERT_EQ(0, ::stat("/dev/null", &info));
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A folder named as input contributes its files ending in .kss or .csv, in any letter case.
// notes.txt and the file in sub are not read; either would add a row with 9 reboots.
TEST_F(BatchProcess, FolderGivesItsKissLogsAndExportsButNeverOut) {
    fs::create_directories(dir / "logs" / "sub");
    write("logs/b.KSS",
          TextTimestamp("2022-02-09 12:00:00.000") + KissFramed(KissBeacon(Fields(6, 1))));
    write("logs/a.kss",
          TextTimestamp("2022-02-09 11:00:00.000") + KissFramed(KissBeacon(Fields(5, 1))));
    write("logs/x.Csv", bareLfExport());
    write("logs/notes.txt", KissFramed(KissBeacon(Fields(9, 1))));
    write("logs/sub/c.kss", KissFramed(KissBeacon(Fields(9, 1))));
    // a.kss comes before b.KSS (5 reboots, then 6), and x.Csv's two rows follow both logs.
    const std::string expected = kHeader +
                                 RecordLine("2022-02-09 11:00:00.000 UTC", "5", "7654321", "0.1") +
                                 RecordLine("2022-02-09 12:00:00.000 UTC", "6", "7654321", "0.1") +
                                 RecordLine("2022-02-10 11:00:01", "3", "7654321", "25") +
                                 RecordLine("2022-02-10 11:00:02", "4", "7654321", "0");
    // Run every day: the second run finds its own report in the folder and replaces it.
    for (int day = 1; day <= 2; ++day) {
        SCOPED_TRACE(day);
        // On the second pass logs/all.csv already exists inside the input folder; if it were read
        // as an export, this report would differ from the first one.
        const auto result = run({"--csv", path("logs/all.csv"), path("logs")});
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(expected, read(dir / "logs" / "all.csv"));
    }
}

// -x.kss must be refused as an unknown option, with status 2 and no signal, whether it comes after
// --csv or before it.
TEST_F(BatchProcess, ArgumentsNeverReachTheToolkit) {
    write("-x.kss", read(dir / "day.kss"));
    // Without a display the toolkit would abort on any argument it is handed.
    const auto dash = run({"--csv", "-", "-x.kss"});
    EXPECT_EQ(2, dash.exitCode);
    EXPECT_EQ(0, dash.signal);
    EXPECT_EQ(0u, dash.err.find("zephyra5-decoder: unknown option '-x.kss'\n")) << dash.err;
    const auto before = run({"-x.kss", "--csv", "-"});
    EXPECT_EQ(2, before.exitCode);
    EXPECT_EQ(0, before.signal);

    // "--" ends the options: a file whose name begins with "-".
    const auto ended = RunProcess(
        "/bin/sh", {"-c", "cd '" + dir.string() + "' && exec '" + kProgram + "' --csv - -- -x.kss"},
        {"LC_ALL=C"});
    // After "--", -x.kss is a file name: the header plus day.kss's two rows give three line ends.
    EXPECT_EQ(0, ended.exitCode) << ended.err;
    EXPECT_EQ(3, std::ranges::count(ended.out, '\n'));
}

// 64 MiB of filler inside a time frame and a 64 MiB hex line in an export must be passed over with
// peak resident memory under 64 MiB (64 * 1024 KiB), so neither may be held whole.
TEST_F(BatchProcess, PeakMemoryStaysUnderTheLimitWithAHugeFrameAndLine) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "resident memory under AddressSanitizer says nothing about the program";
    }
    // Written piece by piece: this process's own peak counts in the child's until it starts.
    const std::string mebibyte(1 << 20, 'x');
    const std::string hexMebibyte(1 << 20, 'A');
    {
        std::ofstream out(dir / "huge.kss", std::ios::binary);
        out << "\xC0\x09";
        for (int i = 0; i < 64; ++i) {
            out << mebibyte;
        }
        // The time at the end of the huge frame still dates the beacon that follows, as the
        // expected first row shows.
        out << "2022-03-01 00:00:00.000 UTC\xC0" << KissFramed(KissBeacon(Fields(7, 1)));
    }
    {
        std::ofstream out(dir / "huge.csv", std::ios::binary);
        out << "2022-03-01 00:00:01|";
        for (int i = 0; i < 64; ++i) {
            out << hexMebibyte;
        }
        // Only this second line gives a row (8 reboots); the huge line before it gives none.
        out << "\r\n2022-03-01 00:00:02|" << SatnogsHex(Fields(8, 0)) << "\r\n";
    }
    const auto result = run({"--csv", path("out.csv"), path("huge.kss"), path("huge.csv")});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(kHeader + RecordLine("2022-03-01 00:00:00.000 UTC", "7", "7654321", "0.1") +
                  RecordLine("2022-03-01 00:00:02", "8", "7654321", "0"),
              read(dir / "out.csv"));
    EXPECT_GT(64 * 1024, result.maxRssKb);
}

// Finds by bisection the least address space in which the program decodes day.kss, then allows 512
// KiB more. That is enough for the small file but too little for the 1 MiB buffer a file over 1
// MiB takes.
TEST_F(BatchProcess, OutOfMemoryIsReportedAndTheOtherFilesStillExported) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer cannot start under a lowered address-space limit";
    }
    // Reading a file of more than 1 MiB takes a 1 MiB buffer; a small file a small one.
    std::string big;
    // Appends copies of day.kss until the file reaches 2 MiB (2 << 20 bytes), well over the 1 MiB
    // size that takes the larger buffer.
    while (big.size() < (2 << 20)) {
        big += read(dir / "day.kss");
    }
    write("big.kss", big);
    // ulimit -v takes KiB and limits the shell, which exec then replaces with the program; "$0" is
    // the program and "$@" its arguments.
    const auto limited = [&](long kilobytes, const std::vector<std::string>& args) {
        std::vector<std::string> shell = {
            "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", kProgram};
        shell.insert(shell.end(), args.begin(), args.end());
        return RunProcess("/bin/sh", shell, {"LC_ALL=C"});
    };
    // The least address space in which the program decodes the small file, to 64 KiB.
    const std::vector<std::string> small = {"--csv", "-", path("day.kss")};
    // 1 << 23 KiB is 8 GiB; if even that run fails, the limit cannot be measured here and the test
    // is skipped.
    long fits = 1L << 23;
    if (limited(fits, small).exitCode != 0) {
        GTEST_SKIP() << "the program does not run even with 8 GiB of address space";
    }
    long fails = 0;
    // Invariant: a run with `fits` KiB succeeds and a run with `fails` KiB fails. Each step halves
    // the gap until it is at most 64 KiB.
    while (fits - fails > 64) {
        const long middle = (fits + fails) / 2;
        (limited(middle, small).exitCode == 0 ? fits : fails) = middle;
    }
    // big.kss is named first, so running out of memory on it must not stop day.kss from being
    // read. The run must give status 1, no signal, and a report that still holds day.kss's rows.
    const auto result = limited(fits + 512, {"--csv", "-", path("big.kss"), path("day.kss")});
    EXPECT_EQ(1, result.exitCode) << result.err;
    EXPECT_EQ(0, result.signal);
    EXPECT_NE(std::string::npos, result.err.find(path("big.kss") + ": out of memory"))
        << result.err;
    EXPECT_EQ(kHeader + RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25.3") +
                  RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0.5"),
              result.out);
}

/// The report of day.kss alone.
std::string DayReport() {
    return kHeader + RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25.3") +
           RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0.5");
}

// When OUT names a descriptor the shell opened, the report is written through it as opened. With
// ">>" it is appended after what was there, even text that is not a report; with ">" it follows
// the shell's truncation.
TEST_F(BatchProcess, DescriptorsAreWrittenAsTheShellOpenedThem) {
    const std::string earlier = kHeader + RecordLine("2022-02-08 10:00:00", "9", "1", "0");
    struct Row {
        const char* name;
        std::string out;
        std::string redirection;
        std::string before;
        std::string after;
    };
    const Row rows[] = {
        {"DashAppends", "-", ">> old.csv", earlier, earlier + DayReport()},
        {"StandardOutputAppends", "/dev/stdout", ">> old.csv", earlier, earlier + DayReport()},
        {"StandardErrorAppends", "/dev/stderr", "2>> old.csv", earlier, earlier + DayReport()},
        {"ADescriptorAppends", "/dev/fd/3", "3>> old.csv", earlier, earlier + DayReport()},
        {"ToAFileThatIsNoReport", "/dev/stdout", ">> old.csv", "my notes\n",
         "my notes\n" + DayReport()},
        {"EmptiedByTheShell", "/dev/stdout", "> old.csv", earlier, DayReport()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write("old.csv", row.before);
        const auto result = runHere({"--csv", row.out, "day.kss"}, row.redirection);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(row.after, read(dir / "old.csv"));
        // The folder's names show that no temporary file or renamed copy was left beside old.csv.
        EXPECT_EQ((std::vector<std::string>{"day.kss", "export.csv", "old.csv"}), names());
    }
    // Through a pipe, as before.
    const auto piped = run({"--csv", "/dev/stdout", path("day.kss")});
    EXPECT_EQ(0, piped.exitCode) << piped.err;
    EXPECT_EQ(DayReport(), piped.out);
}

// A descriptor that leads to an input, directly or through a link, is refused with status 2; one
// that is closed or open only for reading is refused with status 1. In every case nothing is
// written and the inputs stay unchanged.
TEST_F(BatchProcess, ADescriptorOfAnInputOrOneThatCannotBeWrittenIsRefusedFirst) {
    // The relative target resolves beside the link, so link.kss leads to day.kss and the message
    // names day.kss.
    fs::create_symlink("day.kss", path("link.kss"));
    const std::string day = read(dir / "day.kss");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string redirection;
        int exitCode;
        std::string err;
    };
    const Row rows[] = {
        {"Dash",
         {"--csv", "-", "day.kss"},
         ">> day.kss",
         2,
         "zephyra5-decoder: standard output: the report would go into the input day.kss\n"},
        {"StandardOutput",
         {"--csv", "/dev/stdout", "export.csv", "day.kss"},
         ">> day.kss",
         2,
         "zephyra5-decoder: /dev/stdout: the report would go into the input day.kss\n"},
        {"ADescriptorOnALink",
         {"--csv", "/dev/fd/3", "day.kss"},
         "3>> link.kss",
         2,
         "zephyra5-decoder: /dev/fd/3: the report would go into the input day.kss\n"},
        {"ADescriptorThatIsNotOpen",
         {"--csv", "/dev/fd/9", "missing.kss"},
         "9>&-",
         1,
         "zephyra5-decoder: /dev/fd/9: Bad file descriptor\n"},
        {"ADescriptorOpenForReading",
         {"--csv", "/dev/fd/3", "missing.kss"},
         "3< export.csv",
         1,
         "zephyra5-decoder: /dev/fd/3: is not open for writing\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = runHere(row.args, row.redirection);
        EXPECT_EQ(row.exitCode, result.exitCode);
        // The whole error output must be one line. Since missing.kss is the only input, checking
        // the inputs before the descriptor would add a second message.
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(day, read(dir / "day.kss"));
        EXPECT_EQ(bareLfExport(), read(dir / "export.csv"));
    }
}

// The file that the inherited descriptor appends to lies in the input folder but is not read, so
// the result is its earlier content followed by day.kss's report only.
TEST_F(BatchProcess, ADescriptorsFileInAnInputFolderIsLeftOut) {
    fs::create_directories(dir / "logs");
    write("logs/a.kss", read(dir / "day.kss"));
    // Were it read, its lines would become rows.
    write("logs/all.csv", bareLfExport());
    const auto result = runHere({"--csv", "-", "logs"}, ">> logs/all.csv");
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(bareLfExport() + DayReport(), read(dir / "logs" / "all.csv"));
}

// Of the folder's entries, only a.kss is read. The fifo, the link to /dev/null and the dangling
// link are each named on standard error and skipped, which makes the status 1 while the report is
// still written; the folder sub.kss is not named.
TEST_F(BatchProcess, FolderEntriesThatAreNotRegularFilesAreNamed) {
    fs::create_directories(dir / "logs" / "sub.kss");
    write("logs/a.kss", read(dir / "day.kss"));
    ASSERT_EQ(0, ::mkfifo(path("logs/pipe.kss").c_str(), 0600));
    fs::create_symlink("/dev/null", path("logs/null.csv"));
    fs::create_symlink("nowhere.kss", path("logs/gone.kss"));
    // OUT itself, a link whose target does not exist yet, is neither read nor named.
    fs::create_symlink(path("new.csv"), path("logs/all.csv"));
    const auto result = run({"--csv", path("logs/all.csv"), path("logs")});
    EXPECT_EQ(1, result.exitCode);
    // The messages come in the order gone.kss, null.csv, pipe.kss.
    EXPECT_EQ("zephyra5-decoder: " + path("logs/gone.kss") +
                  ": is a link to nothing; it is left out\n"
                  "zephyra5-decoder: " +
                  path("logs/null.csv") +
                  ": is not a regular file; it is left out\n"
                  "zephyra5-decoder: " +
                  path("logs/pipe.kss") + ": is not a regular file; it is left out\n",
              result.err);
    EXPECT_EQ(DayReport(), read(dir / "new.csv"));
}

// A second --csv, or "--" where OUT should be, is a usage error: status 2, the message followed by
// the --help hint, nothing on standard output, and the folder's names unchanged.
TEST_F(BatchProcess, RepeatedOrMissingOutIsRefusedNotGuessed) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {"TwoReports",
         {"--csv", "a.csv", "--csv", "b.csv", "day.kss"},
         "option '--csv' may be given only once"},
        {"TheEndOfTheOptionsForOut",
         {"--csv", "--", "day.kss"},
         "option '--csv' is followed by '--', not by an output file (write ./-- for a file of "
         "that name)"},
    };
    const std::vector<std::string> before = names();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = runHere(row.args);
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ("zephyra5-decoder: " + row.err +
                      "\nTry 'zephyra5-decoder --help' for more information.\n",
                  result.err);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(before, names());
    }
}

// --help and --version print to standard output with status 0; each usage error prints its message
// and the --help hint to standard error with status 2.
TEST_F(BatchProcess, HelpVersionAndUsageErrors) {
    const auto help = run({"--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.out.find("Usage: zephyra5-decoder [FILE...]\n"));
    const auto version = run({"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("zephyra5-decoder 0.1 (26 Jan 2022)\n", version.out);

    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--bogus"}, "zephyra5-decoder: unknown option '--bogus'\n"},
        {{"--csv"},
         "zephyra5-decoder: option '--csv' needs an output file (or - for standard "
         "output)\n"},
        {{"--csv", "-"}, "zephyra5-decoder: no input files for '--csv'\n"},
    };
    for (const auto& [args, text] : errors) {
        SCOPED_TRACE(text);
        const auto result = run(args);
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ(text + "Try 'zephyra5-decoder --help' for more information.\n", result.err);
        EXPECT_EQ("", result.out);
    }
}

}  // namespace
}  // namespace zephyra
