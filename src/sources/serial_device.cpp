// Serial device paths, their kinds and the reasons a port cannot be opened.
#include "sources/serial_device.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/text.h"

namespace zephyra {

namespace {

// Added to the texts for a path that holds something other than a character device, which are the
// cases that break out of the switch in DeviceEntryProblem.
constexpr std::string_view kCheckKey = " (check KISS_SERIAL in conf.ini)";

// Maps the file-type bits of a stat mode to a DeviceKind. stat has already followed any symbolic
// link, so a type matched by none of these tests gives Unknown.
DeviceKind kindOf(mode_t mode) {
    if (S_ISCHR(mode)) {
        return DeviceKind::CharacterDevice;
    }
    if (S_ISBLK(mode)) {
        return DeviceKind::BlockDevice;
    }
    if (S_ISFIFO(mode)) {
        return DeviceKind::Fifo;
    }
    if (S_ISREG(mode)) {
        return DeviceKind::RegularFile;
    }
    if (S_ISDIR(mode)) {
        return DeviceKind::Folder;
    }
    if (S_ISSOCK(mode)) {
        return DeviceKind::Socket;
    }
    return DeviceKind::Unknown;
}

/// The permission bits as four octal digits: "0660".
std::string octalMode(std::uint32_t mode) {
    std::string text(4, '0');
    // Works from the last digit back, three bits per digit. For 0660 the digits come out as 0, 6,
    // 6, 0, giving "0660". Bits above the lowest twelve are never shown.
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 07));
        mode >>= 3;
    }
    return text;
}

}  // namespace

DeviceEntry InspectDevice(const std::string& path) {
    DeviceEntry entry;
    struct stat info {};
    // stat follows a symbolic link, so the kind, mode and ids are those of its target.
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // Nothing is at the path, so kind stays Missing. lstat then tells whether the path itself
        // is a symbolic link whose target is gone, which DeviceEntryProblem words as a link to
        // nothing.
        if (error == ENOENT || error == ENOTDIR) {
            struct stat link {};
            entry.danglingLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
            return entry;
        }
        // Any other failure keeps its errno for the text, for example EACCES on a folder along the
        // way.
        entry.kind = DeviceKind::Unknown;
        entry.error = error;
        return entry;
    }
    entry.kind = kindOf(info.st_mode);
    // 07777 keeps the setuid, setgid and sticky bits along with the nine permission bits, and
    // drops the type bits.
    entry.mode = info.st_mode & 07777;
    entry.owner = info.st_uid;
    entry.group = info.st_gid;
    return entry;
}

std::string SerialDevicePath(std::string_view device) {
    // A name beginning with ./ or ../ stays relative. "ttyUSB0" becomes "/dev/ttyUSB0", and
    // "dev/ttyUSB0" becomes "/dev/dev/ttyUSB0".
    if (device.starts_with('/') || device.starts_with("./") || device.starts_with("../")) {
        return std::string(device);
    }
    return "/dev/" + std::string(device);
}

std::string SerialPeerText(std::string_view device, std::uint32_t baud) {
    std::string text(device);
    text += " @ ";
    AppendDecimal(text, baud);
    return text;
}

std::string DeviceEntryProblem(std::string_view path, const DeviceEntry& entry) {
    const std::string device(path);
    std::string_view what;
    switch (entry.kind) {
        case DeviceKind::CharacterDevice:
            // A character device is taken as a serial port, and the empty text means there is no
            // problem.
            return {};
        case DeviceKind::Missing:
            return "serial port not found: " + device +
                   (entry.danglingLink ? " is a link to nothing" : " does not exist") +
                   " (is the TNC plugged in? check KISS_SERIAL in conf.ini)";
        case DeviceKind::Unknown:
            return "serial port " + device +
                   " cannot be looked at: " + std::generic_category().message(entry.error);
        case DeviceKind::BlockDevice:
            what = "a block device";
            break;
        case DeviceKind::Fifo:
            what = "a FIFO";
            break;
        case DeviceKind::RegularFile:
            what = "a regular file";
            break;
        case DeviceKind::Folder:
            what = "a folder";
            break;
        case DeviceKind::Socket:
            what = "a socket";
            break;
    }
    return "serial port " + device + " is not a serial device but " + std::string(what) +
           std::string(kCheckKey);
}

UserIds CurrentUserIds() {
    UserIds ids;
    ids.uid = ::geteuid();
    ids.gid = ::getegid();
    // The first call, with 0, asks only for the count. Only the first `got` entries of the second
    // call are kept, so a failing second call (-1) adds no group.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) {
            ids.groups.push_back(groups[static_cast<std::size_t>(i)]);
        }
    }
    return ids;
}

bool MayReadAndWrite(const DeviceEntry& entry, const UserIds& ids) {
    if (ids.uid == 0) {
        return true;
    }
    constexpr std::uint32_t kReadWrite = 06;
    // As the system checks it: the owner's bits for the owner, else the group's bits for a
    // member, else the others' bits.
    if (entry.owner == ids.uid) {
        // For mode 0660, 0660 >> 6 is 06 and 06 & 06 is 06, so the owner may. An owner never falls
        // through to the group bits, even when those would allow it.
        return ((entry.mode >> 6) & kReadWrite) == kReadWrite;
    }
    const bool member = entry.group == ids.gid || std::find(ids.groups.begin(), ids.groups.end(),
                                                            entry.group) != ids.groups.end();
    if (member) {
        return ((entry.mode >> 3) & kReadWrite) == kReadWrite;
    }
    // Mode 0660 & 06 is 0, so a user who is neither owner nor member is refused.
    return (entry.mode & kReadWrite) == kReadWrite;
}

std::string RefusedDeviceText(std::string_view path, const DeviceEntry& entry, const UserIds& ids,
                              std::string_view ownerName, std::string_view groupName) {
    const std::string device(path);
    // When the bits allow reading and writing, the refusal is taken to come from another program
    // holding the port.
    if (MayReadAndWrite(entry, ids)) {
        return "serial port " + device +
               " is busy: another program has it open (close that program and tick the box "
               "again)";
    }
    const std::string group(groupName);
    constexpr std::uint32_t kGroupReadWrite = 060;
    // Joining the group helps only when the group may both read and write. Mode 0640 fails this
    // test and gets the owner, group and mode text instead.
    if ((entry.mode & kGroupReadWrite) == kGroupReadWrite) {
        return "serial port permission denied: " + device + " belongs to group " + group +
               "; add yourself with `sudo adduser $USER " + group + "` and log in again";
    }
    return "serial port permission denied: " + device + " (owner " + std::string(ownerName) +
           ", group " + group + ", mode " + octalMode(entry.mode) +
           ") may not be read and written by you; a udev rule with GROUP=\"dialout\", "
           "MODE=\"0660\" gives it to a group you can join";
}

std::string UserName(std::uint32_t uid) {
    // The buffer holds the strings of the entry that is found. A uid with no entry, or a failed
    // lookup, gives the number in decimal.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return DecimalText(uid);
}

std::string GroupName(std::uint32_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return DecimalText(gid);
}

}  // namespace zephyra
