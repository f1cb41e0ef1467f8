// The output file of a headless run.
#include "app/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "files/file_io.h"

namespace zephyra {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

/// OUT written straight into a descriptor: one the program was given, written as it stands
/// and left open, or a file that is not a regular one (a FIFO, a device), opened by its name,
/// written as it is and closed at the end.
class DirectOut : public OutFile {
public:
    /// A descriptor the program was given.
    DirectOut(std::string name, int fd, std::optional<FileIdentity> file)
        : OutFile(std::move(name), file, std::nullopt), m_fd(fd), m_given(true) {}
    /// The file at `path`, opened for writing now.
    DirectOut(const std::string& path, std::optional<FileIdentity> file,
              std::optional<FileIdentity> entry)
        : OutFile(path, file, entry),
          m_opened(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)),
          m_fd(m_opened.get()),
          m_given(false) {
        if (!m_opened.valid()) {
            m_error = errno;
        }
    }
    bool write(std::string_view piece) override {
        if (m_error == 0) {
            m_error = WriteAll(m_fd, piece);
        }
        return m_error == 0;
    }
    bool finish() override {
        if (m_error == 0 && !m_given && !m_opened.close()) {
            m_error = errno;
        }
        return m_error == 0;
    }
    std::string reason() const override {
        return m_error == 0 ? std::string() : systemReason(m_error);
    }
    std::optional<int> descriptor() const override {
        return m_given ? std::optional<int>(m_fd) : std::nullopt;
    }

private:
    FileDescriptor m_opened;  ///< the file opened by its name; invalid for a given descriptor
    int m_fd;
    bool m_given;
    int m_error = 0;
};

/// A regular file, replaced in one step through a temporary file beside it.
class ReplacedOut : public OutFile {
public:
    ReplacedOut(const std::string& path, std::optional<FileIdentity> file,
                std::optional<FileIdentity> entry)
        : OutFile(path, file, entry), m_writer(path) {}
    bool write(std::string_view piece) override { return m_writer.write(piece); }
    bool finish() override { return m_writer.commit(); }
    std::string reason() const override { return m_writer.reason(); }

private:
    AtomicFileWriter m_writer;
};

OutOpening refusal(const std::string& name, std::string reason) {
    return {nullptr, true, name + ": " + reason};
}

OutOpening failure(const std::string& name, std::string reason) {
    return {nullptr, false, name + ": " + reason};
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
    const std::optional<FileIdentity> file = IdentityOfDescriptor(fd);
    if (const auto input = file ? FindFile(*file, arguments) : std::nullopt) {
        return refusal(name, "the " + std::string(rules.what) + " would go into the input " +
                                 arguments[*input]);
    }
    return {std::make_unique<DirectOut>(name, fd, file), false, {}};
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
    return (m_file && IdentityOf(path) == m_file) ||
           (m_entry && IdentityOf(path, /*followLinks=*/false) == m_entry);
}

OutOpening OpenOut(const std::string& outPath, const std::vector<std::string>& arguments,
                   const OutRules& rules) {
    if (const auto fd = OutDescriptor(outPath)) {
        return openDescriptor(outPath, *fd, arguments, rules);
    }
    if (const auto input = FindSameFile(outPath, arguments)) {
        return refusal(outPath, "the " + std::string(rules.what) + " would replace the input " +
                                    arguments[*input]);
    }
    struct stat info {};
    const bool exists = ::stat(outPath.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        return refusal(outPath, "is a folder");
    }
    if (exists && S_ISREG(info.st_mode) && info.st_size > 0) {
        std::string reason;
        const bool ours = std::ranges::any_of(rules.signatures, [&](const std::string& start) {
            return FileBeginsWith(outPath, start, &reason).value_or(false);
        });
        if (!ours) {
            return refusal(outPath, reason.empty() ? std::string(rules.notOurs) : reason);
        }
    }
    const std::optional<FileIdentity> fileIdentity = IdentityOf(outPath);
    const std::optional<FileIdentity> entryIdentity = IdentityOf(outPath, /*followLinks=*/false);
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

OpenBatch PlanBatchBesideOut(const std::vector<std::string>& arguments, const OutFile& output,
                             std::string_view prefix, std::ostream& err, bool& complete) {
    // A folder never contributes OUT itself.
    OpenBatch batch =
        PlanOpenBatch(arguments, [&output](const std::string& path) { return output.isOut(path); });
    for (const auto& [path, reason] : batch.unlistedFolders) {
        err << prefix << path << ": " << reason << '\n';
        complete = false;
    }
    for (const auto& [path, reason] : batch.notRegularEntries) {
        // OUT itself may be a link whose target does not exist yet.
        if (!output.isOut(path)) {
            err << prefix << path << ": " << reason << '\n';
            complete = false;
        }
    }
    return batch;
}

}  // namespace zephyra
