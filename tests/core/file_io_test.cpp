// Whole-file reading and atomic replacement.
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace zephyra::test {
namespace {

// The cast keeps only the low byte of i * 7, so the 70000 bytes pass through every byte value,
// zero included, and all of them must come back; an empty file reads as an empty string, which is
// a value, not std::nullopt.
TEST(ReadWholeFile, ReadsEveryByte) {
    TempFolder folder;
    std::string content;
    for (int i = 0; i < 70000; ++i) {
        content += static_cast<char>(i * 7);
    }
    EXPECT_EQ(content, ReadWholeFile(folder.write("binary", content)));
    EXPECT_EQ(std::string(), ReadWholeFile(folder.write("empty", "")));
}

// A missing name, a folder, an empty path and a path that goes below a device file each give
// std::nullopt rather than an empty string.
TEST(ReadWholeFile, GivesNoValueForWhatIsNoReadableFile) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    for (const std::string& path : {folder.file("missing"), folder.file("folder"), std::string(),
                                    std::string("/dev/null/x")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(std::nullopt, ReadWholeFile(path));
    }
}

// A FIFO with no writer would block a plain open for reading, and /dev/zero and /dev/urandom never
// reach an end, so the test only finishes if all three are refused up front, each with the same
// reason text.
TEST(ReadWholeFile, RefusesFifoAndDevicesWithoutWaiting) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe.kss");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
        SCOPED_TRACE(path);
        std::string reason;
        EXPECT_EQ(std::nullopt, ReadWholeFile(path, &reason));
        EXPECT_EQ("cannot be read", reason);
    }
}

TEST(WriteFileAtomically, RemovesOnlyStaleTemporariesOfItsOwnNaming) {
    TempFolder folder;
    // A process that has ended: its id names no running process any more.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The test process's parent runs for as long as the test does, so its id marks a living owner;
    // the first three names follow the temporary pattern of dot, target name, owner id, dash,
    // suffix and .zephyra-tmp, and the fourth does not.
    const std::string alive = std::to_string(::getppid());
    const std::string deadOwner = ".data.csv." + std::to_string(gone) + "-a1b2c3.zephyra-tmp";
    const std::string idle = ".other.tlm." + alive + "-d4e5f6.zephyra-tmp";
    const std::string busy = ".data.csv." + alive + "-g7h8i9.zephyra-tmp";
    const std::string foreign = "data.csv.tmp.XYZ123";
    for (const std::string& name : {deadOwner, idle, busy, foreign}) {
        folder.write(name, "partial");
    }
    // Nobody has written to this one for two hours.
    const timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, folder.file(idle).c_str(), twoHoursAgo, 0));

    ASSERT_TRUE(WriteFileAtomically(folder.file("data.csv"), "new").written);
    // Writing data.csv removes the temporary of the ended owner and the two-hour-old one, although
    // that one belongs to other.tlm, and keeps the fresh temporary of a living owner and the name
    // outside the pattern.
    EXPECT_EQ((std::vector<std::string>{busy, "data.csv", foreign}), FolderNames(folder.string()));
}

// The replacement is shorter than the old content, so an exact match shows no old tail survives;
// mode 0604 must carry over, the reason is empty on success and no temporary is left.
TEST(WriteFileAtomically, ReplacesContentAndKeepsPermissions) {
    TempFolder folder;
    const std::string path = folder.write("data.csv", "old content that is longer");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0604));
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const FileWriteResult result = WriteFileAtomically(path, bytes);
    EXPECT_TRUE(result.written);
    EXPECT_EQ("", result.reason);
    EXPECT_EQ(bytes, ReadBytes(path));
    EXPECT_EQ(0604u, PermissionBits(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
}

// Writing through the link replaces the content of the file it points to, while the link itself
// stays a link.
TEST(WriteFileAtomically, FollowsSymbolicLink) {
    TempFolder folder;
    const std::string target = folder.write("target.csv", "old");
    const std::string link = folder.file("link.csv");
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(WriteFileAtomically(link, "new").written);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("new", ReadBytes(target));
}

TEST(WriteFileAtomically, DanglingLinkWritesItsTargetAndStaysALink) {
    TempFolder folder;
    // The chain second.csv to link.csv to the missing new.csv is followed to its end, so the write
    // creates new.csv and both links stay in place.
    std::filesystem::create_symlink("new.csv", folder.file("link.csv"));
    std::filesystem::create_symlink("link.csv", folder.file("second.csv"));
    EXPECT_TRUE(WriteFileAtomically(folder.file("second.csv"), "new").written);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.csv")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("second.csv")));
    EXPECT_EQ("new", ReadBytes(folder.file("new.csv")));

    // Links that go round in a circle are refused, and stay.
    std::filesystem::create_symlink("loop-b", folder.file("loop-a"));
    std::filesystem::create_symlink("loop-a", folder.file("loop-b"));
    // A loop of two links is refused with the system's text for too many link levels and is left
    // as it was.
    EXPECT_EQ("Too many levels of symbolic links",
              WriteFileAtomically(folder.file("loop-a"), "x").reason);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("loop-a")));
}

// A writer destroyed without commit leaves the target unchanged and its temporary gone; only
// commit replaces the content.
TEST(AtomicFileWriter, WritesInPiecesAndLeavesTheTargetAloneWithoutCommit) {
    TempFolder folder;
    const std::string path = folder.write("data.csv", "original");
    {
        AtomicFileWriter writer(path);
        EXPECT_TRUE(writer.write("first "));
        EXPECT_TRUE(writer.write("second"));
        EXPECT_EQ("original", ReadBytes(path));
    }
    EXPECT_EQ("original", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
    AtomicFileWriter writer(path);
    EXPECT_TRUE(writer.write("first "));
    EXPECT_TRUE(writer.write("second"));
    EXPECT_TRUE(writer.commit());
    EXPECT_EQ("first second", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
}

TEST(AtomicFileWriter, ARefusalJustBeforeTheRenameLeavesTheTarget) {
    TempFolder folder;
    const std::string path = folder.write("data.csv", "original");
    {
        AtomicFileWriter writer(path);
        EXPECT_TRUE(writer.write("replacement"));
        bool asked = false;
        // The callable runs just before the rename; a non-empty string it returns refuses the
        // commit, becomes reason() and leaves the target untouched, while an empty string lets the
        // rename go ahead.
        EXPECT_FALSE(writer.commit([&] {
            asked = true;
            return std::string("the file changed");
        }));
        EXPECT_TRUE(asked);
        EXPECT_EQ("the file changed", writer.reason());
        EXPECT_EQ("original", ReadBytes(path));
    }
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));

    AtomicFileWriter agreed(path);
    EXPECT_TRUE(agreed.write("replacement"));
    EXPECT_TRUE(agreed.commit([] { return std::string(); }));
    EXPECT_EQ("replacement", ReadBytes(path));
}

TEST(WriteFileAtomically, FailureLeavesOriginalAndNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.write("data.csv", "original");
    {
        // While fullDisk is in scope a write of more than four bytes fails with the system's
        // file-too-large text; afterwards the original is unchanged and no temporary remains.
        FileSizeLimit fullDisk(4);
        EXPECT_EQ("File too large", WriteFileAtomically(path, "much longer replacement").reason);
    }
    EXPECT_EQ("original", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));

    std::filesystem::create_directory(folder.file("folder"));
    // A folder, a name below a missing folder and a path ending in a slash are each refused with
    // the reason shown, and none leaves a temporary behind.
    const std::pair<std::string, std::string> refused[] = {
        {folder.file("folder"), "Is a directory"},
        {folder.file("missing/below.csv"), "No such file or directory"},
        {folder.file("ends in a slash/"), "no file name"},
    };
    for (const auto& [target, reason] : refused) {
        SCOPED_TRACE(target);
        const FileWriteResult result = WriteFileAtomically(target, "x");
        EXPECT_FALSE(result.written);
        EXPECT_EQ(reason, result.reason);
    }
    EXPECT_EQ((std::vector<std::string>{"data.csv", "folder"}), FolderNames(folder.string()));
}

TEST(WriteNewFileAtomically, WritesOnlyWhereNothingIs) {
    TempFolder folder;
    const std::string path = folder.file("conf.ini");
    const FileWriteResult first = WriteNewFileAtomically(path, "TCP_PORT=8001\n");
    EXPECT_TRUE(first.written);
    EXPECT_EQ("", first.reason);
    EXPECT_EQ("TCP_PORT=8001\n", ReadBytes(path));

    // A dangling link counts as something already there: it is refused with File exists and its
    // target nowhere is not created.
    std::filesystem::create_symlink(folder.file("nowhere"), folder.file("dangling.ini"));
    const std::pair<std::string, std::string> refused[] = {
        {path, "File exists"},
        {folder.file("dangling.ini"), "File exists"},
        {folder.file("missing/conf.ini"), "No such file or directory"},
        {folder.file("folder/"), "no file name"},
    };
    for (const auto& [target, reason] : refused) {
        SCOPED_TRACE(target);
        const FileWriteResult result = WriteNewFileAtomically(target, "other");
        EXPECT_FALSE(result.written);
        EXPECT_EQ(reason, result.reason);
    }
    EXPECT_EQ("TCP_PORT=8001\n", ReadBytes(path));
    EXPECT_FALSE(std::filesystem::exists(folder.file("nowhere")));
    EXPECT_EQ((std::vector<std::string>{"conf.ini", "dangling.ini"}), FolderNames(folder.string()));
}

TEST(CreateFolders, MakesEveryMissingFolder) {
    TempFolder folder;
    folder.write("file", "x");
    std::filesystem::create_directory(folder.file("there"));
    struct Row {
        std::string folder;
        std::string reason;
    };
    // Nested, trailing-slash, existing and doubled-slash paths give an empty reason, meaning
    // success; a regular file where a folder should be, or above one, gives Not a directory.
    const Row rows[] = {
        {folder.file("a/b/c"), ""},
        {folder.file("a/b/c/"), ""},
        {folder.file("there"), ""},
        {folder.file("x//y"), ""},
        {folder.file("file"), "Not a directory"},
        {folder.file("file/below"), "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(row.reason, CreateFolders(row.folder));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("x/y")));
    // Folders that CreateFolders makes get mode 0700.
    EXPECT_EQ(0700u, PermissionBits(folder.file("a/b")));
}

}  // namespace
}  // namespace zephyra::test
