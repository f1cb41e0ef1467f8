// The rules for a headless output file.
#include "app/out_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace zephyra {

// The checks run in order: same file as an argument, then stat, folder, not regular, empty, and
// finally the first bytes. The first that decides gives the result.
std::optional<std::string> RefuseOut(const std::string& outPath,
                                     const std::vector<std::string>& arguments,
                                     std::string_view what, std::string_view signature,
                                     std::string_view notOurs, bool& direct) {
    // Cleared first, so every return leaves it false except the one for a file that is not a
    // regular one.
    direct = false;
    for (const std::string& argument : arguments) {
        if (NamesSameFile(outPath, argument)) {
            return "the " + std::string(what) + " would replace the input " + argument;
        }
    }
    struct stat info {};
    if (::stat(outPath.c_str(), &info) != 0) {
        return std::nullopt;  // a new file, or the target of a dangling link
    }
    if (S_ISDIR(info.st_mode)) {
        return std::string("is a folder");
    }
    // A FIFO or device is neither read nor compared with the signature. The caller learns through
    // `direct` to write it as it is.
    if (!S_ISREG(info.st_mode)) {
        direct = true;
        return std::nullopt;
    }
    // An empty regular file is allowed without any signature check.
    if (info.st_size == 0) {
        return std::nullopt;
    }
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(outPath, reason);
    if (!fd.valid()) {
        return reason;
    }
    std::string start(signature.size(), '\0');
    std::size_t used = 0;
    // Reads until signature.size() bytes arrive, retrying on EINTR and stopping at end of file or
    // an error. A 5-byte file checked against the 8-byte PNG signature leaves used at 5 and is
    // refused with notOurs.
    while (used < start.size()) {
        const ssize_t n = ::read(fd.get(), start.data() + used, start.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used != signature.size() || start != signature) {
        return std::string(notOurs);
    }
    return std::nullopt;
}
}  // namespace zephyra
