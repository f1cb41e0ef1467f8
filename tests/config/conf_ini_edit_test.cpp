// Editing conf.ini: changed keys get their values in place, every other byte stays; secrets
// make the file its owner's alone; only a regular file is ever read or replaced.
#include "config/conf_ini_edit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/conf_ini.h"
#include "config/conf_values.h"
#include "core/text.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::PermissionBits;
using test::PrintTo;
using test::ReadBytes;
using test::TempFolder;

// Tests the conf.ini editor, reader and saver. EditConfIni turns a file's bytes and an ordered
// list of ConfChange into new bytes or a problem, and touches no disk. ConfIniValue reads a key
// back, so the parameterised rows check both the exact edited bytes and that reading agrees with
// what was set last. IsSecretConfKey and ConfIniHoldsSecret decide when SaveConfIniChanges must
// make the file owner-only. SaveConfIniChanges reads, edits and replaces a real file, refusing
// anything but a regular file of at most 1 MiB. `removed` names the empty optional that, as a
// change's value, takes every line of the key away.
const std::nullopt_t removed = std::nullopt;

// One edit case: `name` becomes the test name through test::RowName, `file` is the starting bytes,
// `changes` apply in order, and `edited` is the exact expected output.
struct EditRow {
    const char* name;
    std::string file;
    std::vector<ConfChange> changes;
    std::string edited;
};

class ConfIniEditTest : public ::testing::TestWithParam<EditRow> {};

TEST_P(ConfIniEditTest, ChangesOnlyTheKeysLines) {
    const EditRow& row = GetParam();
    // The edit works on the bytes alone, so each row needs no file on disk.
    const ConfEdit edit = EditConfIni(row.file, row.changes);
    // An empty problem means every change was accepted; a problem would also leave the bytes
    // empty.
    EXPECT_EQ("", edit.problem);
    EXPECT_EQ(row.edited, edit.bytes);
    // What the start-up reads back is what was set last.
    std::map<std::string, std::optional<std::string>> last;
    for (const ConfChange& change : row.changes) {
        // A later change of the same key overwrites an earlier one: in ChangesApplyInTheirOrder, A
        // ends as "2" and B as removed, which is why the output holds only A=2.
        last[change.key] = change.value;
    }
    for (const auto& [key, value] : last) {
        SCOPED_TRACE(key);
        const std::optional<std::string> read = ConfIniValue(edit.bytes, key);
        // A removed key must read back as absent, even if commented lines of it remain.
        if (!value) {
            EXPECT_EQ(std::nullopt, read);
        } else if (!TrimBlanks(*value).empty()) {
            // Blanks around a value are not written, so "  x y  " is stored and read back as "x
            // y".
            EXPECT_EQ(std::string(TrimBlanks(*value)), read);
        }
    }
}

// Appended lines use the file's first line end: in MixedLineEndsStayAndTheFirstIsUsed that is "\n"
// from "A=1\n", so D=4 ends in "\n" though the last line ends in "\r"; an empty file gets "\n".
INSTANTIATE_TEST_SUITE_P(
    Config, ConfIniEditTest,
    ::testing::Values(
        EditRow{"ValueChangedInPlace",
                "# live link\r\nTCP_SERVER=a\r\nTCP_PORT=8001\r\n",
                {{"TCP_PORT", "9000"}},
                "# live link\r\nTCP_SERVER=a\r\nTCP_PORT=9000\r\n"},
        EditRow{"KeyAsWrittenAndItsBlanksStay",
                "tcp_port = 8001  \n",
                {{"TCP_PORT", "9"}},
                "tcp_port = 9\n"},
        EditRow{"LastOfRepeatedLinesIsChanged",
                "TCP_PORT=1\nX=y\nTcp_Port=2\n# end\n",
                {{"TCP_PORT", "3"}},
                "TCP_PORT=1\nX=y\nTcp_Port=3\n# end\n"},
        EditRow{"AbsentKeyAppendedWithCrLf",
                "A=1\r\n\r\n# c\r\n",
                {{"STATION_CALLSIGN", "N0CALL"}},
                "A=1\r\n\r\n# c\r\nSTATION_CALLSIGN=N0CALL\r\n"},
        EditRow{"AppendedAfterALastLineWithoutEnd",
                "A=1\r\nB=2",
                {{"C", "3"}},
                "A=1\r\nB=2\r\nC=3\r\n"},
        EditRow{"LastLineWithoutEndChangedInPlace", "A=1\nB=2", {{"B", "5"}}, "A=1\nB=5"},
        EditRow{"EmptyFileGetsTheKey", "", {{"SIDS", "YES"}}, "SIDS=YES\n"},
        EditRow{"BareCarriageReturns", "A=1\rB=2\r", {{"C", "3"}}, "A=1\rB=2\rC=3\r"},
        EditRow{"MixedLineEndsStayAndTheFirstIsUsed",
                "A=1\nB=2\r\nC=3\r",
                {{"B", "9"}, {"D", "4"}},
                "A=1\nB=9\r\nC=3\rD=4\n"},
        EditRow{"CommentedOutLineStaysAndTheKeyIsAppended",
                "#SIDS=YES\n# SIDS = YES\n",
                {{"SIDS", "YES"}},
                "#SIDS=YES\n# SIDS = YES\nSIDS=YES\n"},
        EditRow{"BlankBeforeTheKeyIsASettingLine",
                "#TCP_PORT=1\n TCP_PORT=2\n",
                {{"TCP_PORT", "3"}},
                "#TCP_PORT=1\n TCP_PORT=3\n"},
        EditRow{"EmptyValueKeepsTheLineWithoutValue",
                "TCP_QUIET = 600\r\nA=1\r\n",
                {{"TCP_QUIET", ""}},
                "TCP_QUIET =\r\nA=1\r\n"},
        EditRow{"EmptyValueOfAnAbsentKeyAddsNothing", "A=1\n", {{"B", "  "}}, "A=1\n"},
        EditRow{"RemovalTakesEveryLineOfTheKey",
                "A=1\r\nB=2\r\n#B=0\r\nb = 3\r\nC=4",
                {{"B", removed}},
                "A=1\r\n#B=0\r\nC=4"},
        EditRow{"RemovalOfTheLastLineWithoutEnd", "A=1\nB=2", {{"B", removed}}, "A=1\n"},
        EditRow{"RemovalOfAnAbsentKeyChangesNothing", "A=1\n", {{"B", removed}}, "A=1\n"},
        EditRow{"BlanksAroundTheValueAreNotWritten", "A=1\n", {{"A", "  x y  "}}, "A=x y\n"},
        EditRow{"ByteOrderMarkStays",
                "\xEF\xBB\xBF"
                "A=1\r\n",
                {{"A", "2"}, {"B", "3"}},
                "\xEF\xBB\xBF"
                "A=2\r\nB=3\r\n"},
        EditRow{"EqualsAndHashInValues",
                "IMAGE_PATH=/a=b/\n",
                {{"IMAGE_PATH", "/x#1=2/"}},
                "IMAGE_PATH=/x#1=2/\n"},
        EditRow{"OtherLinesStayByteForByte",
                "junk line\r\nFOO = bar \r\n\r\n   \r\n# note: TCP_SERVER is the TNC\r\n"
                "TCP_SERVER=h\r\nSCREENSHOT=yes # on\r\n",
                {{"TCP_SERVER", "k"}, {"SIDS", "YES"}},
                "junk line\r\nFOO = bar \r\n\r\n   \r\n# note: TCP_SERVER is the TNC\r\n"
                "TCP_SERVER=k\r\nSCREENSHOT=yes # on\r\nSIDS=YES\r\n"},
        EditRow{"ChangesApplyInTheirOrder",
                "A=0\n",
                {{"A", "1"}, {"B", "x"}, {"A", "2"}, {"B", removed}},
                "A=2\n"}),
    test::RowName());

// A key must be letters, digits and "_", and a value may hold no CR or LF, or a single change
// would split into two lines.
TEST(ConfIniEditProblemTest, KeysAndValuesThatALineCannotHold) {
    struct Row {
        const char* name;
        ConfChange change;
        std::string problem;
    };
    const Row rows[] = {
        {"BlankInKey",
         {"TCP PORT", "1"},
         "the key \"TCP PORT\" is not a name of letters, digits and \"_\""},
        {"EmptyKey", {"", "1"}, "the key \"\" is not a name of letters, digits and \"_\""},
        {"EqualsInKey", {"A=B", "1"}, "the key \"A=B\" is not a name of letters, digits and \"_\""},
        {"LineFeedInValue", {"A", "1\nB=2"}, "the value of A holds a line end"},
        {"CarriageReturnInValue", {"A", "1\r"}, "the value of A holds a line end"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each bad change is applied alone to a valid file, so the problem found can only come
        // from that change.
        const ConfEdit edit = EditConfIni("A=0\n", {row.change});
        EXPECT_EQ(row.problem, edit.problem);
        // On a problem the bytes are empty, so a caller must check the problem before writing
        // anything.
        EXPECT_EQ("", edit.bytes);
    }
}

// Start-up reading ignores a leading byte order mark, letter case in keys, blanks around key and
// value, and commented lines, and the last line of a key wins.
TEST(ConfIniValueTest, LastValueAsWritten) {
    const std::string file = "\xEF\xBB\xBFtcp_server = Pi.Local \r\n#TCP_SERVER=x\r\nA=1\r\n";
    EXPECT_EQ(std::optional<std::string>("Pi.Local"), ConfIniValue(file, "TCP_SERVER"));
    EXPECT_EQ(std::optional<std::string>("2"), ConfIniValue("A=1\nA = 2\n", "a"));
    // A key written with nothing after "=" reads as "", not as absent.
    EXPECT_EQ(std::optional<std::string>(""), ConfIniValue("A=\n", "A"));
    EXPECT_EQ(std::nullopt, ConfIniValue(file, "TCP_PORT"));
}

TEST(ConfIniSecretTest, SecretKeysAndFilesThatHoldOne) {
    // Letter case in the key does not matter; a bare PASSWORD or a TOKEN_FILE is not treated as
    // secret.
    for (const char* key : {"MQTT_PASSWORD", "influx_token", "INFLUX_Password"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(IsSecretConfKey(key));
    }
    for (const char* key : {"PASSWORD", "MQTT_USER", "TOKEN_FILE", "STATION_CALLSIGN"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(IsSecretConfKey(key));
    }
    struct Row {
        const char* file;
        bool secret;
    };
    // A file counts as holding a secret when a secret key has a non-blank value, even on a
    // commented-out line; blank values alone do not count.
    const Row rows[] = {
        {"MQTT_PASSWORD=hunter2\n", true},
        {"mqtt_password = hunter2\r\n", true},
        {"#INFLUX_TOKEN=abc\n", true},
        {"# MQTT_PASSWORD = abc\n", true},
        {"MQTT_PASSWORD=\n", false},
        {"#MQTT_PASSWORD=\n# INFLUX_TOKEN =  \n", false},
        {"MQTT_USER=ana\nTCP_SERVER=h\n", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(row.secret, ConfIniHoldsSecret(row.file));
    }
}

// Each test gets a fresh temporary folder; `path` is its conf.ini, which need not exist yet, and
// is built after `folder` because it is declared later.
class ConfIniSaveTest : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string path = folder.file("conf.ini");
};

TEST_F(ConfIniSaveTest, WritesTheEditAndKeepsThePermissionBits) {
    folder.write("conf.ini", "# mine\r\nTCP_PORT=8001\r\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    const ConfSaveResult result = SaveConfIniChanges(path, {{"TCP_PORT", "8100"}});
    EXPECT_TRUE(result.saved);
    EXPECT_TRUE(result.written);
    EXPECT_EQ("", result.reason);
    EXPECT_EQ("# mine\r\nTCP_PORT=8100\r\n", ReadBytes(path));
    // `bytes` reports exactly what ended up on disk.
    EXPECT_EQ(ReadBytes(path), result.bytes);
    EXPECT_EQ(0640u, PermissionBits(path));
    // A single entry in the folder shows no temporary or backup file was left beside conf.ini.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
}

// Saving a secret turns the mode to 0600 whatever it was before.
TEST_F(ConfIniSaveTest, ASecretMakesTheFileItsOwnersAlone) {
    folder.write("conf.ini", "TCP_PORT=8001\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    EXPECT_TRUE(SaveConfIniChanges(path, {{"MQTT_PASSWORD", "hunter2"}}).saved);
    EXPECT_EQ(0600u, PermissionBits(path));
    // It stays so while the secret is there, whatever else changes.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    EXPECT_TRUE(SaveConfIniChanges(path, {{"TCP_PORT", "1"}}).saved);
    EXPECT_EQ(0600u, PermissionBits(path));
    EXPECT_EQ("TCP_PORT=1\nMQTT_PASSWORD=hunter2\n", ReadBytes(path));

    // A file made from nothing in a missing folder also starts as 0600 when it holds a secret.
    const std::string fresh = folder.file("new/conf.ini");
    EXPECT_TRUE(SaveConfIniChanges(fresh, {{"INFLUX_TOKEN", "abc"}}).written);
    EXPECT_EQ(0600u, PermissionBits(fresh));
}

TEST_F(ConfIniSaveTest, AMissingFileAndItsFolderAreMade) {
    const std::string fresh = folder.file("config/zephyra5-decoder/conf.ini");
    // The missing folders are made, and the empty value of an absent key adds no line, so only
    // SIDS is written.
    const ConfSaveResult result = SaveConfIniChanges(fresh, {{"SIDS", "YES"}, {"A", ""}});
    EXPECT_TRUE(result.written) << result.reason;
    EXPECT_EQ("SIDS=YES\n", ReadBytes(fresh));
}

// When the edit leaves every byte as it was, the save succeeds but writes nothing.
TEST_F(ConfIniSaveTest, ChangesThatLeaveEveryByteWriteNothing) {
    folder.write("conf.ini", "TCP_PORT=8001\r\n");
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    const ConfSaveResult result = SaveConfIniChanges(path, {{"TCP_PORT", "8001"}, {"B", ""}});
    EXPECT_TRUE(result.saved);
    EXPECT_FALSE(result.written);
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    // An unchanged inode shows the file was not replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// The edit reaches the link's target, and the link itself is not swapped for a regular file.
TEST_F(ConfIniSaveTest, ALinkIsFollowedAndStays) {
    const std::string target = folder.write("real.ini", "A=1\n");
    fs::create_symlink(target, path);
    EXPECT_TRUE(SaveConfIniChanges(path, {{"A", "2"}}).written);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ("A=2\n", ReadBytes(target));
}

// Each row makes something at the path that must be refused, with its own reason, and left as the
// same kind of file.
TEST_F(ConfIniSaveTest, OnlyARegularFileOfAtMostOneMebibyteIsReplaced) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;  ///< what follows the path
    };
    const Row rows[] = {
        {"Fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, " is not a regular file"},
        {"Folder", [](const std::string& p) { fs::create_directory(p); }, " is not a regular file"},
        {"LinkToDevNull", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         " is not a regular file"},
        {"LargerThanOneMebibyte",
         [](const std::string& p) {
             std::ofstream(p) << "A=1\n";
             // Growing the file pads it with zero bytes to 1048577 bytes, one past the 1 MiB
             // limit.
             fs::resize_file(p, (1 << 20) + 1);
         },
         " is larger than 1 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder place;
        const std::string at = place.file("conf.ini");
        row.make(at);
        // symlink_status looks at the link itself, so a link to /dev/null is seen as a link both
        // before and after.
        const fs::file_type type = fs::symlink_status(at).type();
        const ConfSaveResult result = SaveConfIniChanges(at, {{"A", "2"}});
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(at + row.reason, result.reason);
        EXPECT_EQ(type, fs::symlink_status(at).type());
    }
    // An empty path has no folder to write into and is refused before any file is looked at.
    EXPECT_EQ("there is no folder for conf.ini", SaveConfIniChanges("", {{"A", "1"}}).reason);
}

TEST_F(ConfIniSaveTest, AFileThatCannotBeWrittenStaysAsItIs) {
    // Root is not stopped by mode 0444, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    folder.write("conf.ini", "A=1\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    const ConfSaveResult result = SaveConfIniChanges(path, {{"A", "2"}});
    EXPECT_FALSE(result.saved);
    // The reason is the path followed by the system's error text.
    EXPECT_EQ(path + ": Permission denied", result.reason);
    EXPECT_EQ("A=1\n", ReadBytes(path));
}

}  // namespace
}  // namespace zephyra
