// Reads and writes that go on after interruptions, which file a path names, atomic replacement
// with both kinds of temporary file, and the clean-up of what killed writers left behind.
#include "files/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// The name is what follows the last '/', and the folder is what precedes it. A file directly under
// "/" keeps "/" as its folder. A bare name has an empty folder, and a path ending in '/' has an
// empty name.
TEST(PathParts, FileNameAndFolder) {
    EXPECT_EQ("pass.csv", FileNameOf("/d/pass.csv"));
    EXPECT_EQ("/d", FolderOf("/d/pass.csv"));
    EXPECT_EQ("/", FolderOf("/pass.csv"));
    EXPECT_EQ("pass.csv", FileNameOf("pass.csv"));
    EXPECT_EQ("", FolderOf("pass.csv"));
    EXPECT_EQ("", FileNameOf("/d/"));
}

// A failed open gives the system's error text. A path that opens but is not a regular file gives
// "cannot be read".
TEST(OpenRegularFile, RefusesWhatIsNoReadableFile) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    const std::string fifo = folder.file("pipe.kss");
    // The FIFO is created with mode 0600.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct Row {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Row rows[] = {
        {"Missing", folder.file("missing"), "No such file or directory"},
        {"Folder", folder.file("folder"), "cannot be read"},
        {"EmptyPath", "", "No such file or directory"},
        {"BelowAFile", "/dev/null/x", "Not a directory"},
        // Neither is waited on.
        {"Fifo", fifo, "cannot be read"},
        {"EndlessDevice", "/dev/zero", "cannot be read"},
        {"RandomDevice", "/dev/urandom", "cannot be read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        // Each path yields an invalid descriptor and fills `reason`.
        EXPECT_FALSE(OpenRegularFile(row.path, reason).valid());
        EXPECT_EQ(row.reason, reason);
    }
}

TEST(ReadFull, ReadsEveryByteUpToTheBufferOrTheEnd) {
    TempFolder folder;
    std::string content;
    for (int i = 0; i < 70000; ++i) {
        // i * 7 cut to a char spreads byte values across the whole file, so a byte read from the
        // wrong place would show.
        content += static_cast<char>(i * 7);
    }
    const std::string path = folder.write("binary", content);
    struct Row {
        const char* name;
        std::size_t buffer;
        std::optional<std::uint64_t> offset;
        std::size_t size;
    };
    // The offset rows: 69950 in a 70000-byte file leaves 50 bytes. An offset at the very end reads
    // 0 bytes without an error, and so does an empty buffer.
    const Row rows[] = {
        {"Whole", 70000, std::nullopt, 70000},
        {"BufferLargerThanTheFile", 70001, std::nullopt, 70000},
        {"Beginning", 2, std::nullopt, 2},
        {"FromAnOffset", 100, 69950, 50},
        {"AtTheEnd", 100, 70000, 0},
        {"EmptyBuffer", 0, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        const FileDescriptor fd = OpenRegularFile(path, reason);
        ASSERT_TRUE(fd.valid()) << reason;
        std::string buffer(row.buffer, '\0');
        const ReadResult read = ReadFull(fd.get(), buffer, row.offset);
        EXPECT_EQ(0, read.error);
        ASSERT_EQ(row.size, read.size);
        // Without an offset the read starts at 0. Only the first read.size bytes of the buffer are
        // compared.
        EXPECT_EQ(content.substr(row.offset.value_or(0), row.size), buffer.substr(0, read.size));
    }
}

// Opening a folder read-only succeeds, and only the read itself fails, with EISDIR. This holds
// with and without the offset argument.
TEST(ReadFull, GivesTheErrorOfAFailedRead) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    const FileDescriptor fd(::open(folder.file("folder").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    std::string buffer(4, '\0');
    EXPECT_EQ(EISDIR, ReadFull(fd.get(), buffer).error);
    EXPECT_EQ(EISDIR, ReadSome(fd.get(), buffer, 0).error);
    // An invalid descriptor gives EBADF instead of a size.
    EXPECT_EQ(EBADF, ReadSome(-1, buffer).error);
}

TEST(ReadSome, GivesWhatOneReadBringsAndGoesOnAfterAnInterruption) {
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    // A signal that arrives while the read waits interrupts it; the read goes on and gives
    // what comes after.
    struct sigaction quiet {};
    // The empty handler is installed with no flags, so SA_RESTART is off and the waiting read
    // returns EINTR. Continuing past that is the job of ReadSome, not of the kernel.
    quiet.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGALRM, &quiet, &previous));
    // The child waits 100 ms, signals the parent while its read is blocked, waits again and then
    // writes three bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::usleep(100000);
        ::kill(::getppid(), SIGALRM);
        ::usleep(100000);
        [[maybe_unused]] const ssize_t n = ::write(ends[1], "abc", 3);
        ::_exit(0);
    }
    // The parent drops its own write end. Once the child exits, no writer is left and the second
    // read sees the end instead of blocking.
    writer.close();
    std::string buffer(10, '\0');
    const ReadResult read = ReadSome(reader.get(), buffer);
    ::waitpid(child, nullptr, 0);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(0, read.error);
    ASSERT_EQ(3u, read.size);
    EXPECT_EQ("abc", buffer.substr(0, 3));
    // With no writer left, ReadSome gives 0 bytes.
    EXPECT_EQ(0u, ReadSome(reader.get(), buffer).size);  // the end: no writer is left
}

TEST(WriteAll, WritesEveryByteOrGivesTheError) {
    TempFolder folder;
    const std::string path = folder.file("out");
    // 200,000 bytes, enough that the content may need more than one write.
    std::string content(200000, 'z');
    {
        const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        EXPECT_EQ(0, WriteAll(fd.get(), content));
        // An empty write succeeds and writes nothing.
        EXPECT_EQ(0, WriteAll(fd.get(), ""));
    }
    EXPECT_EQ(content, ReadBytes(path));

    const FileDescriptor readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A descriptor opened read-only refuses the write with EBADF.
    EXPECT_EQ(EBADF, WriteAll(readOnly.get(), "x"));
    // While `limit` lives, writing the 200,000 bytes into a new file fails with EFBIG.
    const FileSizeLimit limit(1000);
    const FileDescriptor full(
        ::open(folder.file("full").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(EFBIG, WriteAll(full.get(), content));
}

TEST(WriteAll, WritesAtAnOffsetWithoutMovingThePosition) {
    TempFolder folder;
    const std::string path = folder.file("out");
    struct Row {
        const char* name;
        std::string bytes;
        std::uint64_t offset;
        std::string after;  // the file's content after the write, over "abcdef"
    };
    // Writing past the end leaves a hole that reads as zero bytes. "XY" at offset 8 over six bytes
    // gives "abcdef\0\0XY", ten bytes long.
    const Row rows[] = {
        {"Inside", "XY", 2, "abXYef"},
        {"OverTheEnd", "XYZ", 4, "abcdXYZ"},
        {"BeyondTheEnd", "XY", 8, std::string("abcdef\0\0XY", 10)},
        {"Nothing", "", 3, "abcdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // O_TRUNC gives every row a fresh file, which the next line fills with "abcdef".
        const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(0, WriteAll(fd.get(), "abcdef", 0));
        EXPECT_EQ(0, WriteAll(fd.get(), row.bytes, row.offset));
        EXPECT_EQ(row.after, ReadBytes(path));
        // Positioned writes leave the descriptor's position where it was: at the start.
        EXPECT_EQ(0, ::lseek(fd.get(), 0, SEEK_CUR));
    }

    const std::string content(200000, 'z');
    const FileDescriptor readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The positioned write gives the same errors as the plain one: EBADF on a read-only
    // descriptor, and EFBIG under the size limit.
    EXPECT_EQ(EBADF, WriteAll(readOnly.get(), "x", 0));
    const FileSizeLimit limit(1000);
    const FileDescriptor full(
        ::open(folder.file("full").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(EFBIG, WriteAll(full.get(), content, 10));
}

// The lock belongs to the open file, not to the path. The holder may take it again. A second open
// of the same file gets EWOULDBLOCK until the holder is closed.
TEST(TryLockExclusive, OneOpenFileHoldsTheLockUntilItIsClosed) {
    TempFolder folder;
    const std::string path = folder.write("lock", "");
    FileDescriptor first(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    const FileDescriptor second(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    EXPECT_EQ(0, TryLockExclusive(first.get()));
    EXPECT_EQ(0, TryLockExclusive(first.get()));  // its own lock again
    EXPECT_EQ(EWOULDBLOCK, TryLockExclusive(second.get()));
    first.close();
    EXPECT_EQ(0, TryLockExclusive(second.get()));
    EXPECT_EQ(EBADF, TryLockExclusive(-1));
}

// The result has three states: true, false, or no value when the file cannot be opened, with a
// reason only in that last case. A symbolic link is read through to its target. A file shorter
// than the start gives false.
TEST(FileBeginsWith, ReadsOnlyTheBeginningOfARegularFile) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    std::filesystem::create_symlink("report.csv", folder.file("link.csv"));
    folder.write("report.csv", "time;OBC Reboots;\r\nrow\r\n");
    folder.write("short.csv", "time;");
    folder.write("empty.csv", "");
    struct Row {
        const char* name;
        const char* fileName;
        std::optional<bool> begins;
        const char* reason;
    };
    const Row rows[] = {
        {"BeginsWithIt", "report.csv", true, ""},
        {"LinkToAFileThatDoes", "link.csv", true, ""},
        {"ShorterThanTheStart", "short.csv", false, ""},
        {"Empty", "empty.csv", false, ""},
        {"Missing", "missing.csv", std::nullopt, "No such file or directory"},
        {"Folder", "folder", std::nullopt, "cannot be read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_EQ(row.begins,
                  FileBeginsWith(folder.file(row.fileName), "time;OBC Reboots;\r\n", &reason));
        EXPECT_EQ(row.reason, reason);
    }
}

// An entry that names the path by the same text matches even when no file exists there, as the
// missing file shows. Otherwise the files are compared by identity. The hard link sits at index 2,
// before the name itself at 3, so every spelling of day.kss finds 2.
TEST(FindSameFile, FindsTheFirstNameOfTheSameFile) {
    TempFolder folder;
    const std::string log = folder.write("day.kss", "log");
    const std::string other = folder.write("other.kss", "other");
    std::filesystem::create_symlink(log, folder.file("link.kss"));
    std::filesystem::create_hard_link(log, folder.file("hard.kss"));
    const std::vector<std::string> files = {other, folder.file("missing.kss"),
                                            folder.file("hard.kss"), log};
    struct Row {
        const char* name;
        std::string path;
        std::optional<std::size_t> index;
    };
    const Row rows[] = {
        {"SameText", other, 0},
        {"MissingFileBySameText", folder.file("missing.kss"), 1},
        {"HardLinkBeforeTheName", log, 2},
        {"SymbolicLink", folder.file("link.kss"), 2},
        {"ByAnotherSpelling", folder.string() + "/./day.kss", 2},
        {"NoneOfThem", folder.write("new.kss", ""), std::nullopt},
        {"MissingFile", folder.file("gone.kss"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.index, FindSameFile(row.path, files));
    }
    // By default IdentityOf follows the link, so the link's identity finds the hard-linked entry
    // at 2. A folder matches none of the files.
    const std::optional<FileIdentity> identity = IdentityOf(folder.file("link.kss"));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(std::optional<std::size_t>(2), FindFile(*identity, files));
    EXPECT_EQ(std::nullopt, FindFile(*IdentityOf(folder.string()), files));
    // The link itself is a file of its own.
    EXPECT_NE(identity, IdentityOf(folder.file("link.kss"), false));
    // A path naming no file has no identity.
    EXPECT_EQ(std::nullopt, IdentityOf(folder.file("gone.kss")));
}

// One instantiation row: the kind of temporary file, and a name for the case.
struct KindRow {
    const char* name;
    TemporaryKind kind;
};

/// The atomic writes, once with an anonymous temporary file and once with a named one.
class AtomicWriteTest : public testing::TestWithParam<KindRow> {
protected:
    // The temporary-file kind requested by the running row.
    TemporaryKind kind() const { return GetParam().kind; }

    /// Skips the test where this file system gives no anonymous temporary files, so that the
    /// anonymous rows never test the named ones unawares.
    void requireKind() {
        // The probe writer may end up with another kind than it asked for. kind() on the writer
        // reports the kind it actually got.
        AtomicFileWriter probe(folder.file("probe"), kind());
        if (probe.kind() != kind()) {
            GTEST_SKIP() << "no anonymous temporary files in " << folder.string();
        }
    }

    // Each test gets its own folder, so FolderNames sees only the files that the test itself made.
    TempFolder folder;
};

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicWriteTest,
                         testing::Values(KindRow{"Anonymous", TemporaryKind::Anonymous},
                                         KindRow{"Named", TemporaryKind::Named}),
                         RowName());

// A size query with a null buffer returns 0 or more exactly when the attribute is present.
bool HasMark(const std::string& path) {
    return ::getxattr(path.c_str(), kTemporaryMark, nullptr, 0) >= 0;
}

/// Marks `path` as a temporary file of this program; false where the file system has no
/// extended attributes.
bool Mark(const std::string& path) {
    // Flags 0 create the attribute or replace it. The value is the single byte "1".
    return ::setxattr(path.c_str(), kTemporaryMark, "1", 1, 0) == 0;
}

// Both the access and the modification time are set two hours back. The rows then differ only in
// name, mark and lock, not in age.
void MakeIdleForTwoHours(const std::string& path) {
    const timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), twoHoursAgo, 0));
}

// Only the marked, unlocked file named as a temporary is expected to go. An unmarked name, a
// locked temporary and a marked file with another name all stay.
TEST_P(AtomicWriteTest, CleanUpRemovesOnlyUnlockedMarkedTemporariesOfItsOwn) {
    // The probe checks that this file system takes extended attributes, and is deleted afterwards
    // so that it does not appear in the folder's names.
    if (!Mark(folder.write("probe", ""))) {
        GTEST_SKIP() << "no extended attributes in " << folder.string();
    }
    std::filesystem::remove(folder.file("probe"));
    // A process that has ended: its id names no running process any more.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);

    struct Row {
        const char* name;
        std::string fileName;
        bool marked;
        bool locked;
        bool removed;
    };
    // Only the last row is marked, unlocked and named like a temporary file, so only it has
    // removed = true.
    const Row rows[] = {
        {"UserFileNamedLikeATemporary", ".data.csv-a1b2c3.zephyra-tmp", false, false, false},
        {"UserFileNamedAsEarlierRunsNamedThem",
         ".data.csv." + std::to_string(gone) + "-d4e5f6.zephyra-tmp", false, false, false},
        {"TemporaryOfAWriterAtWork", ".data.csv-g7h8i9.zephyra-tmp", true, true, false},
        {"MarkedFileNotNamedAsATemporary", "data.report.csv", true, false, false},
        {"TemporaryOfAKilledWriter", ".data.csv-j1k2l3.zephyra-tmp", true, false, true},
    };
    std::vector<FileDescriptor> locks;
    std::vector<std::string> expected{"data.csv"};
    for (const Row& row : rows) {
        const std::string path = folder.write(row.fileName, "partial");
        MakeIdleForTwoHours(path);
        if (row.marked) {
            ASSERT_TRUE(Mark(path)) << row.name;
        }
        if (row.locked) {
            // Another writer's lock: a description of its own, as another process would hold.
            locks.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(0, ::flock(locks.back().get(), LOCK_EX | LOCK_NB)) << row.name;
        }
        if (!row.removed) {
            expected.push_back(row.fileName);
        }
    }
    // The expected names are sorted before they are compared with FolderNames.
    std::sort(expected.begin(), expected.end());

    // The write into the folder is what triggers the clean-up checked on the next line.
    ASSERT_TRUE(WriteFileAtomically(folder.file("data.csv"), "new", kind()).written);
    EXPECT_EQ(expected, FolderNames(folder.string()));
}

TEST(AtomicFileWriter, CleanUpLeavesTheTemporariesOfOtherUsers) {
    TempFolder folder;
    const std::string path = folder.write(".data.csv-a1b2c3.zephyra-tmp", "partial");
    if (!Mark(path)) {
        GTEST_SKIP() << "no extended attributes in " << folder.string();
    }
    // chown to another user id works only for the superuser, so elsewhere the test is skipped.
    if (::chown(path.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "only the superuser can give a file to another user";
    }
    // The marked temporary belongs to another user and is left in place.
    ASSERT_TRUE(WriteFileAtomically(folder.file("data.csv"), "new").written);
    EXPECT_EQ((std::vector<std::string>{".data.csv-a1b2c3.zephyra-tmp", "data.csv"}),
              FolderNames(folder.string()));
}

TEST_P(AtomicWriteTest, OutputNamedLikeATemporaryIsNeverCleanedUp) {
    // The user may name the output as the program names its temporary files: the committed
    // file is the user's and carries no mark.
    const std::string output = folder.file(".out-a1b2c3.zephyra-tmp");
    // The output's name matches the temporary-file pattern, yet after commit it carries no mark.
    ASSERT_TRUE(WriteFileAtomically(output, "the user's", kind()).written);
    EXPECT_FALSE(HasMark(output));
    // A second write into the same folder runs the clean-up, which must leave the user's file in
    // place.
    ASSERT_TRUE(WriteFileAtomically(folder.file("other.csv"), "other", kind()).written);
    EXPECT_EQ((std::vector<std::string>{".out-a1b2c3.zephyra-tmp", "other.csv"}),
              FolderNames(folder.string()));
    EXPECT_EQ("the user's", ReadBytes(output));
}

TEST_P(AtomicWriteTest, KilledWriterLeavesNothingTheNextWriteKeeps) {
    requireKind();
    const std::string path = folder.write("data.csv", "original");
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t writer = ::fork();
    // The child writes without committing and reports 'w' if the writer is valid, 'f' if not. It
    // then pauses until SIGKILL, so no destructor ever runs.
    if (writer == 0) {
        AtomicFileWriter partial(path, kind());
        partial.write("partial content");
        const char said = partial.valid() ? 'w' : 'f';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &said, 1);
        for (;;) {
            ::pause();
        }
    }
    ASSERT_GT(writer, 0);
    ::close(ready[1]);
    char said = 0;
    const ssize_t n = ::read(ready[0], &said, 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ASSERT_EQ(1, n);
    EXPECT_EQ('w', said);
    // Killing the writer leaves the target as it was.
    EXPECT_EQ("original", ReadBytes(path));

    const std::vector<std::string> names = FolderNames(folder.string());
    // An anonymous temporary file has no name, so nothing is left in the folder. A named one stays
    // behind until clean-up.
    if (kind() == TemporaryKind::Anonymous) {
        EXPECT_EQ(std::vector<std::string>{"data.csv"}, names);
    } else {
        // The killed writer's marked temporary stays until the next write into the folder.
        ASSERT_EQ(2u, names.size());
        EXPECT_TRUE(names[0].starts_with(".data.csv-") && names[0].ends_with(".zephyra-tmp"))
            << names[0];
        if (!HasMark(folder.file(names[0]))) {
            GTEST_SKIP() << "no extended attributes in " << folder.string();
        }
    }
    // The next write into the folder removes the killed writer's temporary file, leaving only the
    // two targets.
    ASSERT_TRUE(WriteFileAtomically(folder.file("other.csv"), "other", kind()).written);
    EXPECT_EQ((std::vector<std::string>{"data.csv", "other.csv"}), FolderNames(folder.string()));
}

TEST_P(AtomicWriteTest, NameAsLongAsTheSystemAllowsIsWritten) {
    requireKind();
    struct Row {
        const char* name;
        std::string fileName;
        bool exists;
    };
    // The name lengths are 246 + 4 = 250 bytes and 251 + 4 = 255 bytes. The last row is "x", 125
    // two-byte letters and ".csv", also 255 bytes.
    const Row rows[] = {
        {"NewWith250Bytes", std::string(246, 'n') + ".csv", false},
        {"ExistingWith250Bytes", std::string(246, 'e') + ".csv", true},
        {"NewWith255Bytes", std::string(251, 'm') + ".csv", false},
        // Cut within the letters, never within a character: 2-byte letters from the start.
        {"ExistingWithTwoByteLetters",
         [] {
             std::string name;
             for (int i = 0; i < 125; ++i) {
                 name += "\xC3\xA4";
             }
             return "x" + name + ".csv";
         }(),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.file(row.fileName);
        if (row.exists) {
            folder.write(row.fileName, "old");
        }
        AtomicFileWriter writer(path, kind());
        EXPECT_TRUE(writer.write("new"));
        EXPECT_EQ("", writer.reason());
        // The temporary file's name, where it has one, stays short.
        for (const std::string& name : FolderNames(folder.string())) {
            EXPECT_LE(name.size(), 255u);
            if (name.ends_with(".zephyra-tmp")) {
                // A cut that split a two-byte letter would leave its first byte 0xC3 directly
                // before '-', which the find checks for.
                EXPECT_LE(name.size(), 52u) << name;
                EXPECT_EQ(std::string::npos, name.find("\xC3-")) << name;
            }
        }
        EXPECT_TRUE(writer.commit());
        EXPECT_EQ("", writer.reason());
        EXPECT_EQ("new", ReadBytes(path));
        // The target is removed after each row, so the next row starts from an empty folder. The
        // check after it confirms that no temporary file is left.
        std::filesystem::remove(path);
        EXPECT_EQ(std::vector<std::string>{}, FolderNames(folder.string()));
    }
}

TEST_P(AtomicWriteTest, ReplacesContentAndKeepsPermissions) {
    const std::string path = folder.write("data.csv", "old content that is longer");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0604));
    std::string bytes;
    // All 256 byte values are written, including NUL, so that no byte is treated as a terminator.
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const FileWriteResult result = WriteFileAtomically(path, bytes, kind());
    EXPECT_TRUE(result.written);
    EXPECT_EQ("", result.reason);
    EXPECT_EQ(bytes, ReadBytes(path));
    // A replaced file keeps the target's mode of 0604 and carries no mark.
    EXPECT_EQ(0604u, PermissionBits(path));
    EXPECT_FALSE(HasMark(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));

    // A new file gets the usual permission bits.
    const mode_t mask = ::umask(022);
    // umask 022 is set just before this write and restored after it, and the new file is expected
    // to get 0644.
    EXPECT_TRUE(WriteFileAtomically(folder.file("new.csv"), "new", kind()).written);
    ::umask(mask);
    EXPECT_EQ(0644u, PermissionBits(folder.file("new.csv")));
    EXPECT_FALSE(HasMark(folder.file("new.csv")));
}

/// The permission bits of the files in `folder` that this process holds open.
std::vector<mode_t> OpenFileBitsIn(const std::string& folder) {
    // Each entry of /proc/self/fd is a link to a file this process has open. PermissionBits on the
    // entry reaches the open file, which also works for a temporary file without a name.
    std::vector<mode_t> bits;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // read_symlink failures are skipped rather than thrown. Only targets under the folder
        // count.
        if (!error && target.starts_with(folder + "/")) {
            bits.push_back(PermissionBits(entry.path().string()));
        }
    }
    return bits;
}

TEST_P(AtomicWriteTest, GivenPermissionsReplaceTheTargetsAndHoldBeforeTheFirstByte) {
    const std::string path = folder.write("conf.ini", "old");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    {
        // 0600 is requested although the existing target has 0644.
        AtomicFileWriter writer(path, kind(), 0600u);
        ASSERT_TRUE(writer.valid()) << writer.reason();
        // The temporary file has them before anything is in it.
        EXPECT_EQ(std::vector<mode_t>{0600}, OpenFileBitsIn(folder.string()));
        EXPECT_TRUE(writer.write("new"));
        EXPECT_TRUE(writer.commit());
    }
    EXPECT_EQ("new", ReadBytes(path));
    // The requested 0600 replaces the target's 0644.
    EXPECT_EQ(0600u, PermissionBits(path));

    AtomicFileWriter fresh(folder.file("new.ini"), kind(), 0600u);
    EXPECT_TRUE(fresh.write("x") && fresh.commit());
    // A file that did not exist before also gets the requested bits.
    EXPECT_EQ(0600u, PermissionBits(folder.file("new.ini")));
}

TEST_P(AtomicWriteTest, FollowsSymbolicLink) {
    const std::string target = folder.write("target.csv", "old");
    const std::string link = folder.file("link.csv");
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(WriteFileAtomically(link, "new", kind()).written);
    // The write goes through the link to its target, and the link itself stays a link.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("new", ReadBytes(target));
}

TEST_P(AtomicWriteTest, DanglingLinkWritesItsTargetAndStaysALink) {
    std::filesystem::create_symlink("new.csv", folder.file("link.csv"));
    std::filesystem::create_symlink("link.csv", folder.file("second.csv"));
    // second.csv points to link.csv, which points to the missing new.csv. The write creates
    // new.csv and leaves both links as links.
    EXPECT_TRUE(WriteFileAtomically(folder.file("second.csv"), "new", kind()).written);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.csv")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("second.csv")));
    EXPECT_EQ("new", ReadBytes(folder.file("new.csv")));

    // Links that go round in a circle are refused, and stay.
    std::filesystem::create_symlink("loop-b", folder.file("loop-a"));
    std::filesystem::create_symlink("loop-a", folder.file("loop-b"));
    // The system's error text for a loop of links is the reason.
    EXPECT_EQ("Too many levels of symbolic links",
              WriteFileAtomically(folder.file("loop-a"), "x", kind()).reason);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("loop-a")));
}

TEST_P(AtomicWriteTest, WritesInPiecesAndLeavesTheTargetAloneWithoutCommit) {
    const std::string path = folder.write("data.csv", "original");
    {
        // Without commit, the writer's end discards the temporary file. The target is unchanged
        // both during and after the pieces.
        AtomicFileWriter writer(path, kind());
        EXPECT_TRUE(writer.write("first "));
        EXPECT_TRUE(writer.write("second"));
        EXPECT_EQ("original", ReadBytes(path));
    }
    EXPECT_EQ("original", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
    AtomicFileWriter writer(path, kind());
    EXPECT_TRUE(writer.write("first "));
    EXPECT_TRUE(writer.write("second"));
    // Only commit makes the pieces, in order, the target's content.
    EXPECT_TRUE(writer.commit());
    EXPECT_EQ("first second", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
}

TEST_P(AtomicWriteTest, FileThatAppearsMeanwhileIsNotReplaced) {
    const std::string path = folder.file("data.csv");
    // The writer starts while no data.csv exists.
    AtomicFileWriter writer(path, kind());
    EXPECT_TRUE(writer.write("report"));
    folder.write("data.csv", "made by someone else meanwhile");
    // A file that appears before commit is not replaced. Commit fails with "File exists", and the
    // temporary file goes away.
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ("File exists", writer.reason());
    EXPECT_EQ("made by someone else meanwhile", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));
}

TEST_P(AtomicWriteTest, ARefusalJustBeforeTheRenameLeavesTheTarget) {
    const std::string path = folder.write("data.csv", "original");
    {
        AtomicFileWriter writer(path, kind());
        EXPECT_TRUE(writer.write("replacement"));
        bool asked = false;
        // The function runs just before the rename. A non-empty text refuses the commit and
        // becomes the reason, while an empty text lets it go on.
        EXPECT_FALSE(writer.commit([&] {
            asked = true;
            return std::string("the file changed");
        }));
        EXPECT_TRUE(asked);
        EXPECT_EQ("the file changed", writer.reason());
        EXPECT_EQ("original", ReadBytes(path));
    }
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));

    AtomicFileWriter agreed(path, kind());
    EXPECT_TRUE(agreed.write("replacement"));
    EXPECT_TRUE(agreed.commit([] { return std::string(); }));
    EXPECT_EQ("replacement", ReadBytes(path));
}

TEST_P(AtomicWriteTest, FailureLeavesOriginalAndNoTemporaryFile) {
    const std::string path = folder.write("data.csv", "original");
    {
        // The size limit lives only inside this block.
        FileSizeLimit fullDisk(4);
        EXPECT_EQ("File too large",
                  WriteFileAtomically(path, "much longer replacement", kind()).reason);
    }
    EXPECT_EQ("original", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"data.csv"}, FolderNames(folder.string()));

    std::filesystem::create_directory(folder.file("folder"));
    folder.write("plain", "not a folder");
    // Each path is refused with a system error text, apart from a path ending in '/', which has no
    // file name. No temporary file is left in the folder afterwards.
    const std::pair<std::string, std::string> refused[] = {
        {folder.file("folder"), "Is a directory"},
        {folder.file("missing/below.csv"), "No such file or directory"},
        {folder.file("plain/below.csv"), "Not a directory"},
        {folder.file("ends in a slash/"), "no file name"},
    };
    for (const auto& [target, reason] : refused) {
        SCOPED_TRACE(target);
        const FileWriteResult result = WriteFileAtomically(target, "x", kind());
        EXPECT_FALSE(result.written);
        EXPECT_EQ(reason, result.reason);
    }
    EXPECT_EQ((std::vector<std::string>{"data.csv", "folder", "plain"}),
              FolderNames(folder.string()));
}

// Only a file that exists and begins with something other than the start counts as foreign,
// including one reached through a link. Being shorter than the start counts too. Empty files,
// missing files, dangling links and folders are not foreign.
TEST(IsForeignFile, OnlyAFileThatHoldsSomethingElse) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    std::filesystem::create_symlink("export.csv", folder.file("link.csv"));
    std::filesystem::create_symlink("nowhere.csv", folder.file("dangling.csv"));
    folder.write("export.csv", "2022-02-09 12:00:00|C0...");
    folder.write("report.csv", "time;OBC Reboots;\r\nrow\r\n");
    folder.write("short.csv", "time;");
    folder.write("empty.csv", "");
    struct Row {
        const char* name;
        const char* fileName;
        bool foreign;
    };
    const Row rows[] = {
        {"OtherContent", "export.csv", true},
        {"LinkToOtherContent", "link.csv", true},
        {"ShorterThanTheStart", "short.csv", true},
        {"BeginsWithTheStart", "report.csv", false},
        {"Empty", "empty.csv", false},
        {"Missing", "missing.csv", false},
        {"DanglingLink", "dangling.csv", false},
        {"Folder", "folder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.foreign, IsForeignFile(folder.file(row.fileName), "time;OBC Reboots;\r\n"));
    }
}

TEST_P(AtomicWriteTest, NewFileIsWrittenOnlyWhereNothingIs) {
    const std::string path = folder.file("conf.ini");
    // The path is free, so the write succeeds.
    const FileWriteResult first = WriteNewFileAtomically(path, "TCP_PORT=8001\n", kind());
    EXPECT_TRUE(first.written);
    EXPECT_EQ("", first.reason);
    EXPECT_EQ("TCP_PORT=8001\n", ReadBytes(path));

    std::filesystem::create_symlink(folder.file("nowhere"), folder.file("dangling.ini"));
    // A dangling link already occupies its name, so the write is refused with "File exists". The
    // link's target "nowhere" is not created.
    const std::pair<std::string, std::string> refused[] = {
        {path, "File exists"},
        {folder.file("dangling.ini"), "File exists"},
        {folder.file("missing/conf.ini"), "No such file or directory"},
        {folder.file("folder/"), "no file name"},
    };
    for (const auto& [target, reason] : refused) {
        SCOPED_TRACE(target);
        const FileWriteResult result = WriteNewFileAtomically(target, "other", kind());
        EXPECT_FALSE(result.written);
        EXPECT_EQ(reason, result.reason);
    }
    EXPECT_EQ("TCP_PORT=8001\n", ReadBytes(path));
    EXPECT_FALSE(std::filesystem::exists(folder.file("nowhere")));
    EXPECT_EQ((std::vector<std::string>{"conf.ini", "dangling.ini"}), FolderNames(folder.string()));
}

// The result is an empty text on success and a system error text otherwise. A trailing slash, a
// doubled slash and a folder that already exists all succeed. A file in the way gives "Not a
// directory".
TEST(CreateFolders, MakesEveryMissingFolder) {
    TempFolder folder;
    folder.write("file", "x");
    std::filesystem::create_directory(folder.file("there"));
    struct Row {
        std::string folder;
        std::string reason;
    };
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
    // The folders that are made get the bits 0700, as folder a/b shows.
    EXPECT_EQ(0700u, PermissionBits(folder.file("a/b")));
}

}  // namespace
}  // namespace zephyra::test
