// The output file of a headless run.
#include "app/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "core/file_io.h"

namespace zephyra {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

/// Writes every byte of `piece` to `fd`; the errno of a failure, else 0.
int writeAll(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno != EINTR) {
            return errno;
        }
        if (n > 0) {
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return 0;
}

/// A descriptor the program was given: written as it stands, left open.
using Identity = OutFile::Identity;

std::optional<Identity> identityOf(const struct stat* info) {
    if (info == nullptr) {
        return std::nullopt;
    }
    return Identity{info->st_dev, info->st_ino};
}

class DescriptorOut : public OutFile {
public:
    DescriptorOut(std::string name, int fd, const struct stat& info)
        : OutFile(std::move(name), identityOf(&info), std::nullopt), m_fd(fd) {}
    bool write(std::string_view piece) override {
        if (m_error == 0) {
            m_error = writeAll(m_fd, piece);
        }
        return m_error == 0;
    }
    bool finish() override { return m_error == 0; }
    std::string reason() const override {
        return m_error == 0 ? std::string() : systemReason(m_error);
    }
    std::optional<int> descriptor() const override { return m_fd; }

private:
    int m_fd;
    int m_error = 0;
};

/// A file that is not a regular one (a FIFO, a device), opened by its name and written as it is.
class DirectOut : public OutFile {
public:
    DirectOut(const std::string& path, std::optional<Identity> file, std::optional<Identity> entry)
        : OutFile(path, file, entry), m_fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) {
        if (!m_fd.valid()) {
            m_error = errno;
        }
    }
    bool write(std::string_view piece) override {
        if (m_error == 0) {
            m_error = writeAll(m_fd.get(), piece);
        }
        return m_error == 0;
    }
    bool finish() override {
        if (m_error == 0 && !m_fd.close()) {
            m_error = errno;
        }
        return m_error == 0;
    }
    std::string reason() const override {
        return m_error == 0 ? std::string() : systemReason(m_error);
    }

private:
    FileDescriptor m_fd;
    int m_error = 0;
};

/// A regular file, replaced in one step through a temporary file beside it.
class ReplacedOut : public OutFile {
public:
    ReplacedOut(const std::string& path, std::optional<Identity> file,
                std::optional<Identity> entry)
        : OutFile(path, file, entry), m_writer(path) {}
    bool write(std::string_view piece) override { return m_writer.write(piece); }
    bool finish() override { return m_writer.commit(); }
    std::string reason() const override { return m_writer.reason(); }

private:
    AtomicFileWriter m_writer;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OutOpening refusal(const std::string& name, std::string reason) {
    return {nullptr, true, name + ": " + reason};
}

OutOpening failure(const std::string& name, std::string reason) {
    return {nullptr, false, name + ": " + reason};
}

/// Whether the existing regular file at `path` begins with `signature`; `reason` says why it
/// could not be read.
bool beginsWith(const std::string& path, std::string_view signature, std::string& reason) {
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return false;
    }
    std::string start(signature.size(), '\0');
    std::size_t used = 0;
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
    return used == signature.size() && start == signature;
}

OutOpening openDescriptor(const std::string& outPath, int fd,
                          const std::vector<std::string>& arguments, const OutRules& rules) {
    const std::string name = outPath == "-" ? std::string("standard output") : outPath;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return failure(name, systemReason(errno));
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        return failure(name, "is not open for writing");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return failure(name, systemReason(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return refusal(name, "is a folder");
    }
    for (const std::string& argument : arguments) {
        struct stat input {};
        if (::stat(argument.c_str(), &input) == 0 && sameFile(info, input)) {
            return refusal(
                name, "the " + std::string(rules.what) + " would go into the input " + argument);
        }
    }
    return {std::make_unique<DescriptorOut>(name, fd, info), false, {}};
}

}  // namespace

std::optional<int> OutDescriptor(std::string_view outPath) {
    if (outPath == "-" || outPath == "/dev/stdout") {
        return 1;
    }
    if (outPath == "/dev/stderr") {
        return 2;
    }
    constexpr std::string_view kFd = "/dev/fd/";
    if (!outPath.starts_with(kFd) || outPath.size() == kFd.size()) {
        return std::nullopt;
    }
    const std::string_view number = outPath.substr(kFd.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (ec != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return fd;
}

bool OutFile::isOut(const std::string& path) const {
    struct stat info {};
    if (m_file && ::stat(path.c_str(), &info) == 0 && info.st_dev == m_file->device &&
        info.st_ino == m_file->inode) {
        return true;
    }
    return m_entry && ::lstat(path.c_str(), &info) == 0 && info.st_dev == m_entry->device &&
           info.st_ino == m_entry->inode;
}

OutOpening OpenOut(const std::string& outPath, const std::vector<std::string>& arguments,
                   const OutRules& rules) {
    if (const auto fd = OutDescriptor(outPath)) {
        return openDescriptor(outPath, *fd, arguments, rules);
    }
    for (const std::string& argument : arguments) {
        if (NamesSameFile(outPath, argument)) {
            return refusal(
                outPath, "the " + std::string(rules.what) + " would replace the input " + argument);
        }
    }
    struct stat entry {};
    const bool named = ::lstat(outPath.c_str(), &entry) == 0;
    struct stat info {};
    const bool exists = ::stat(outPath.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        return refusal(outPath, "is a folder");
    }
    if (exists && S_ISREG(info.st_mode) && info.st_size > 0) {
        std::string reason;
        if (!beginsWith(outPath, rules.signature, reason)) {
            return refusal(outPath, reason.empty() ? std::string(rules.notOurs) : reason);
        }
    }
    const std::optional<Identity> fileIdentity = identityOf(exists ? &info : nullptr);
    const std::optional<Identity> entryIdentity = identityOf(named ? &entry : nullptr);
    std::unique_ptr<OutFile> file;
    if (exists && !S_ISREG(info.st_mode)) {
        file = std::make_unique<DirectOut>(outPath, fileIdentity, entryIdentity);
    } else {
        // A new file, the target of a link that does not exist yet, or a regular file.
        file = std::make_unique<ReplacedOut>(outPath, fileIdentity, entryIdentity);
    }
    if (!file->reason().empty()) {
        return failure(outPath, file->reason());
    }
    return {std::move(file), false, {}};
}

}  // namespace zephyra
