// The serial port of a KISS TNC as far as it is plain C++: what stands at the device's path, and
// the words for a port that cannot be opened. The port itself is in qt/serial_link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// What stands at a path.
enum class DeviceKind {
    Missing,          ///< nothing, or a symbolic link to nothing
    CharacterDevice,  ///< what a serial port is
    BlockDevice,
    Fifo,
    RegularFile,
    Folder,
    Socket,
    Unknown,  ///< the path could not be looked at (`error` says why)
};

/// A path looked at with stat (a symbolic link is followed) and, when that finds nothing, lstat.
struct DeviceEntry {
    DeviceKind kind = DeviceKind::Missing;
    bool danglingLink = false;  ///< a symbolic link whose target does not exist
    int error = 0;              ///< errno of stat for DeviceKind::Unknown
    std::uint32_t mode = 0;     ///< the permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

/// Looks at `path` without opening it, so that nothing waits.
DeviceEntry InspectDevice(const std::string& path);

/// The path the serial port opens for a KISS_SERIAL value: a name that does not begin with "/",
/// "./" or "../" stands in /dev ("ttyUSB0" is /dev/ttyUSB0), as Qt Serial Port takes it.
std::string SerialDevicePath(std::string_view device);

/// How the link texts name the serial port: "/dev/ttyACM0 @ 9600".
std::string SerialPeerText(std::string_view device, std::uint32_t baud);

/// Why `path` cannot be a serial port, for the status line: nothing there, or something other
/// than a character device (a FIFO, a regular file, a folder...). Empty for a character device.
std::string DeviceEntryProblem(std::string_view path, const DeviceEntry& entry);

/// Who the program runs as: the effective user and group and the supplementary groups.
struct UserIds {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> groups;
};

UserIds CurrentUserIds();

/// Whether the mode bits of `entry` let the user read and write it: as its owner, as a member of
/// its group, or as anybody. The superuser always may.
bool MayReadAndWrite(const DeviceEntry& entry, const UserIds& ids);

/// The status text for a port whose opening the system refused as not permitted, which it
/// also says of a port that another program holds exclusively. When the mode bits let the user
/// in, the port is busy; otherwise the text says how to get access: join its group (named
/// `groupName`) when the group may read and write it, else change the device's rule.
std::string RefusedDeviceText(std::string_view path, const DeviceEntry& entry, const UserIds& ids,
                              std::string_view ownerName, std::string_view groupName);

/// The name of a user or group id, or its number when the system knows no name.
std::string UserName(std::uint32_t uid);
std::string GroupName(std::uint32_t gid);

}  // namespace zephyra
