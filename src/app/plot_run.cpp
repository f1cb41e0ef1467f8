// The headless chart: OUT checked first, the history read, drawn and written in one step.
#include "app/plot_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "app/batch_run.h"
#include "app/out_checks.h"
#include "core/file_io.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";

/// Writes `bytes` to a file that is not a regular one (a FIFO, a device) as it stands.
std::string writeDirectly(const std::string& path, std::string_view bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        return std::generic_category().message(errno);
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            return std::generic_category().message(errno);
        }
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    if (!fd.close()) {
        return std::generic_category().message(errno);
    }
    return {};
}

}  // namespace

int RunPlot(const std::vector<std::string>& arguments, const PlotRequest& request,
            const RegionalFormats& regional, const Clock& clock, const PlotPainter& paint,
            std::ostream& err) {
    bool direct = false;
    if (const auto refusal =
            RefuseOut(request.out, arguments, "picture", kPngSignature, kNotAPicture, direct)) {
        err << kPrefix << request.out << ": " << *refusal << '\n';
        return kBatchUsage;
    }

    bool complete = true;
    try {
        HistoryReadOptions options;
        options.channels = {};
        for (const int channel : request.channels) {
            options.channels[static_cast<std::size_t>(channel)] = true;
        }
        const HistoryReadResult result = ReadHistory(arguments, regional, clock, options);
        for (const auto& [path, reason] : result.problems) {
            err << kPrefix << path << ": " << reason << '\n';
            complete = false;
        }
        if (result.data.untimed > 0) {
            err << kPrefix << result.data.untimed
                << " beacons without a reception time are left out\n";
        }

        std::string png;
        std::string reason;
        if (!paint(result.data, request, png, reason)) {
            err << kPrefix << request.out << ": " << reason << '\n';
            return kBatchIncomplete;
        }
        if (direct) {
            reason = writeDirectly(request.out, png);
        } else {
            reason = WriteFileAtomically(request.out, png).reason;
        }
        if (!reason.empty()) {
            err << kPrefix << request.out << ": " << reason << '\n';
            return kBatchIncomplete;
        }
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the picture was not written\n";
        return kBatchIncomplete;
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
