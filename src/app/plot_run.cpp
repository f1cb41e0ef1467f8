// The headless chart: OUT checked and opened first, the history read, drawn and written.
#include "app/plot_run.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/batch_run.h"
#include "app/out_file.h"
#include "core/clock.h"
#include "sources/open_commands.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";

/// Why the picture shows no beacon, or the empty text when it shows some: no timed beacon was
/// read, or none lies in the span that `request` asks for.
std::string emptyPictureReason(const HistoryData& data, const PlotRequest& request) {
    // data.size() of zero means no beacon carried a reception time.
    if (data.size() == 0) {
        return "no beacon with a reception time was read";
    }
    // An end the request leaves open becomes the first or last time. lower_bound needs data.times
    // in ascending order. Example: times {10,20,30} with from 15 and to 18 give first at 20, and
    // since 20 > 18 there is no beacon in the span.
    const std::int64_t from = request.from.value_or(data.times.front());
    const std::int64_t to = request.to.value_or(data.times.back());
    const auto first = std::lower_bound(data.times.begin(), data.times.end(), from);
    if (first != data.times.end() && *first <= to) {
        return {};
    }
    // With neither end asked, the span holds every beacon, so the last return is reached only when
    // request.to alone is set.
    if (request.from && request.to) {
        return "no beacon lies between " + UtcInstantText(from) + " and " + UtcInstantText(to);
    }
    if (request.from) {
        return "no beacon lies from " + UtcInstantText(from) + " on";
    }
    return "no beacon lies up to " + UtcInstantText(to);
}

}  // namespace

int RunPlot(const std::vector<std::string>& arguments, const PlotRequest& request,
            const PlotPainter& paint, std::ostream& err) {
    bool complete = true;
    // Running out of memory anywhere below ends the run with kBatchIncomplete rather than
    // escaping.
    try {
        // OUT first: nothing is read before it is known to be safe and writable.
        const OutRules rules =
            request.format == PlotFormat::Svg
                ? OutRules{"picture", {std::string(kSvgSignature)}, kNotAnSvgPicture}
                : OutRules{"picture", {std::string(kPngSignature)}, kNotAPicture};
        // A refused OUT is a usage error (kBatchUsage). Failing to open it is kBatchIncomplete. In
        // both cases no input has been read yet.
        OutOpening opening = OpenOut(request.out, arguments, rules);
        if (!opening.file) {
            err << kPrefix << opening.message << '\n';
            return opening.refused ? kBatchUsage : kBatchIncomplete;
        }
        const std::unique_ptr<OutFile> output = std::move(opening.file);

        // Folders that cannot be listed and stray folder entries are reported here and clear
        // `complete`, but the run goes on.
        const OpenBatch batch = PlanBatchBesideOut(arguments, *output, kPrefix, err, complete);
        // KISS files are read before CSV files.
        std::vector<std::string> files = batch.kissFiles;
        files.insert(files.end(), batch.csvFiles.begin(), batch.csvFiles.end());

        HistoryReadOptions options;
        // Cleared so that only the channels the request names are read.
        options.channels = {};
        for (const int channel : request.channels) {
            options.channels[static_cast<std::size_t>(channel)] = true;
        }
        const HistoryReadResult result = ReadHistory(files, options);
        for (const auto& [path, reason] : result.problems) {
            err << kPrefix << path << ": " << reason << '\n';
            complete = false;
        }
        // Untimed beacons are only reported and leave `complete` as it is.
        if (result.data.untimed > 0) {
            err << kPrefix << UntimedBeaconsText(result.data.untimed) << '\n';
        }
        // An empty picture is only a warning: it is still painted and written, and the status is
        // unchanged.
        if (const std::string empty = emptyPictureReason(result.data, request); !empty.empty()) {
            err << kPrefix << empty << "; the picture is empty\n";
        }

        std::string picture;
        std::string reason;
        // When painting fails, finish() is never called on OUT.
        if (!paint(result.data, request, picture, reason)) {
            err << kPrefix << output->name() << ": " << reason << '\n';
            return kBatchIncomplete;
        }
        // finish() runs only after write() succeeds, since || stops at the first failure.
        if (!output->write(picture) || !output->finish()) {
            err << kPrefix << output->name() << ": " << output->reason() << '\n';
            return kBatchIncomplete;
        }
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the picture was not written\n";
        return kBatchIncomplete;
    }
    // Any problem reported on the way, such as an unreadable file, makes the status
    // kBatchIncomplete even though the picture was written.
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
