// The serial port's plain side: what stands at a path, the device path Qt opens for a setting,
// and the words for a port that is missing, no device, not permitted or busy.
#include "sources/serial_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::TempFolder;

// Builds one of each kind of filesystem entry in a temporary folder, plus two symlinks, and checks
// what InspectDevice reports for each; the links show that it follows a link to its target and
// reports a link to nothing as Missing with danglingLink set.
TEST(SerialDeviceTest, WhatStandsAtAPath) {
    TempFolder folder;
    const std::string file = folder.write("file", "x");
    const std::string fifo = folder.file("fifo");
    // mkfifo returns 0 on success; ASSERT stops the test here, since without the FIFO the Fifo row
    // would fail for a reason that has nothing to do with InspectDevice.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string dangling = folder.file("dangling");
    // The link points at "gone", which is never created, so the link itself exists but its target
    // does not.
    std::filesystem::create_symlink(folder.file("gone"), dangling);
    const std::string toNull = folder.file("null");
    std::filesystem::create_symlink("/dev/null", toNull);
    struct Row {
        const char* name;
        std::string path;
        DeviceKind kind;
        bool danglingLink;
    };
    // A path below a regular file cannot exist, so it is reported as Missing just like a plain
    // absent name rather than as an error of its own.
    const Row rows[] = {
        {"Missing", folder.file("nothing"), DeviceKind::Missing, false},
        {"MissingBelowAFile", file + "/x", DeviceKind::Missing, false},
        {"DanglingLink", dangling, DeviceKind::Missing, true},
        {"RegularFile", file, DeviceKind::RegularFile, false},
        {"Fifo", fifo, DeviceKind::Fifo, false},
        {"Folder", folder.string(), DeviceKind::Folder, false},
        {"CharacterDevice", "/dev/null", DeviceKind::CharacterDevice, false},
        {"LinkToACharacterDevice", toNull, DeviceKind::CharacterDevice, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceEntry entry = InspectDevice(row.path);
        EXPECT_EQ(row.kind, entry.kind);
        EXPECT_EQ(row.danglingLink, entry.danglingLink);
    }
    // The expected mode 0666 carries no file type bits, so mode holds only the permission bits;
    // owner 0 is the usual owner of /dev/null.
    const DeviceEntry null = InspectDevice("/dev/null");
    EXPECT_EQ(0666u, null.mode);
    EXPECT_EQ(0u, null.owner);
}

// SerialDevicePath puts "/dev/" in front of a name unless it is absolute or starts with "./" or
// "../"; a name with slashes inside, such as "serial/by-id/usb-TNC", is still taken as lying below
// /dev.
TEST(SerialDeviceTest, ABareNameStandsInDev) {
    struct Row {
        const char* name;
        std::string_view device;
        std::string path;
    };
    const Row rows[] = {
        {"Absolute", "/dev/ttyACM0", "/dev/ttyACM0"},
        {"BareName", "ttyUSB0", "/dev/ttyUSB0"},
        {"BelowDev", "serial/by-id/usb-TNC", "/dev/serial/by-id/usb-TNC"},
        {"HereRelative", "./tnc", "./tnc"},
        {"UpRelative", "../tnc", "../tnc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.path, SerialDevicePath(row.device));
    }
    // The peer text is the path, then " @ ", then the baud rate in decimal.
    EXPECT_EQ("/dev/rfcomm0 @ 115200", SerialPeerText("/dev/rfcomm0", 115200));
}

// DeviceEntryProblem returns an empty string for a character device and otherwise a sentence
// naming the kind that stands at the path.
TEST(SerialDeviceTest, PathsThatAreNoDeviceAreNamed) {
    struct Row {
        const char* name;
        DeviceEntry entry;
        std::string text;
    };
    // The rows fill the entry in field order: kind, then the dangling link flag, then the error
    // number; the Unreadable row shows that a nonzero error is reported with its system message
    // instead of a kind.
    const Row rows[] = {
        {"CharacterDevice", {DeviceKind::CharacterDevice}, ""},
        {"Missing",
         {DeviceKind::Missing},
         "serial port not found: /p does not exist (is the TNC plugged in? check KISS_SERIAL in "
         "conf.ini)"},
        {"DanglingLink",
         {DeviceKind::Missing, true},
         "serial port not found: /p is a link to nothing (is the TNC plugged in? check "
         "KISS_SERIAL in conf.ini)"},
        {"Fifo",
         {DeviceKind::Fifo},
         "serial port /p is not a serial device but a FIFO (check KISS_SERIAL in conf.ini)"},
        {"RegularFile",
         {DeviceKind::RegularFile},
         "serial port /p is not a serial device but a regular file (check KISS_SERIAL in "
         "conf.ini)"},
        {"Folder",
         {DeviceKind::Folder},
         "serial port /p is not a serial device but a folder (check KISS_SERIAL in conf.ini)"},
        {"BlockDevice",
         {DeviceKind::BlockDevice},
         "serial port /p is not a serial device but a block device (check KISS_SERIAL in "
         "conf.ini)"},
        {"Socket",
         {DeviceKind::Socket},
         "serial port /p is not a serial device but a socket (check KISS_SERIAL in conf.ini)"},
        {"Unreadable",
         {DeviceKind::Unknown, false, EACCES},
         "serial port /p cannot be looked at: Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, DeviceEntryProblem("/p", row.entry));
    }
}

/// A device of owner 0 and group 20 (dialout), and who opens it.
TEST(SerialDeviceTest, PermissionDeniedOrBusyByModeAndIds) {
    // When MayReadAndWrite says yes, the mode bits do not explain a failed open, so the refusal is
    // worded as another program holding the port.
    const std::string busy =
        "serial port /dev/ttyACM0 is busy: another program has it open (close that program and "
        "tick the box again)";
    // Expected when the group may read and write but the user is not in it, so joining the group
    // is the remedy.
    const std::string joinDialout =
        "serial port permission denied: /dev/ttyACM0 belongs to group dialout; add yourself with "
        "`sudo adduser $USER dialout` and log in again";
    struct Row {
        const char* name;
        std::uint32_t mode;
        std::uint32_t uid;
        std::uint32_t gid;
        std::initializer_list<std::uint32_t> groups;
        bool may;
        std::string text;
    };
    // Expected when the group itself lacks read or write, so joining it would not help and the
    // text shows owner, group and mode instead.
    const std::string ownerOnly =
        "may not be read and written by you; a udev rule with GROUP=\"dialout\", MODE=\"0660\" "
        "gives it to a group you can join";
    // The device has owner 0 and group 20 in every row. Mode 0660 passes with 20 as a
    // supplementary or primary group, and 0666 lets anyone pass. Mode 0646 fails for a member of
    // group 20: the group bits, which give only read, apply to a member even though others may
    // write.
    const Row rows[] = {
        {"GroupMemberIsBusy", 0660, 1000, 1000, {24, 20}, true, busy},
        {"PrimaryGroupIsBusy", 0660, 1000, 20, {}, true, busy},
        {"SuperuserIsBusy", 0600, 0, 0, {}, true, busy},
        {"AnybodyIsBusy", 0666, 65534, 65534, {}, true, busy},
        {"NotInTheGroup", 0660, 1000, 1000, {24, 27}, false, joinDialout},
        {"NobodyNotInTheGroup", 0660, 65534, 65534, {}, false, joinDialout},
        {"GroupMayOnlyRead",
         0640,
         1000,
         1000,
         {},
         false,
         "serial port permission denied: /dev/ttyACM0 (owner root, group dialout, mode 0640) " +
             ownerOnly},
        {"MemberOfAGroupThatMayOnlyRead",
         0646,
         1000,
         1000,
         {20},
         false,
         "serial port permission denied: /dev/ttyACM0 (owner root, group dialout, mode 0646) " +
             ownerOnly},
        {"OwnerOnly",
         0600,
         1000,
         1000,
         {20},
         false,
         "serial port permission denied: /dev/ttyACM0 (owner root, group dialout, mode 0600) " +
             ownerOnly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceEntry entry{DeviceKind::CharacterDevice};
        entry.mode = row.mode;
        entry.owner = 0;
        entry.group = 20;
        // The three UserIds fields are the user id, the primary group id and the supplementary
        // groups.
        const UserIds ids{row.uid, row.gid, std::vector<std::uint32_t>(row.groups)};
        EXPECT_EQ(row.may, MayReadAndWrite(entry, ids));
        EXPECT_EQ(row.text, RefusedDeviceText("/dev/ttyACM0", entry, ids, "root", "dialout"));
    }
}

// Only the owner bits count for the owner. With mode 0066, user 1000, who owns the device, is
// refused although group and others have read and write. User 1001 is neither the owner nor in
// group 20, so the other bits apply and the user passes.
TEST(SerialDeviceTest, AnOwnerWithoutBitsMayNotEvenWhenOthersMay) {
    DeviceEntry entry{DeviceKind::CharacterDevice};
    entry.mode = 0066;
    entry.owner = 1000;
    entry.group = 20;
    EXPECT_FALSE(MayReadAndWrite(entry, {1000, 1000, {20}}));
    EXPECT_TRUE(MayReadAndWrite(entry, {1001, 1001, {}}));
}

// An id with no name on the system comes back as its decimal number, here 4000000000, which still
// fits in a 32-bit unsigned id.
TEST(SerialDeviceTest, NamesOfIds) {
    EXPECT_EQ("root", UserName(0));
    EXPECT_EQ("root", GroupName(0));
    EXPECT_EQ("4000000000", UserName(4000000000u));
    // CurrentUserIds reports the effective user id, the one the kernel checks when the port is
    // opened.
    EXPECT_EQ(::geteuid(), CurrentUserIds().uid);
}

}  // namespace
}  // namespace zephyra
