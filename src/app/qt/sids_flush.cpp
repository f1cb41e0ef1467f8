// --sids-flush: the sender of the window, run once over the outbox until it is empty or stuck.
#include "app/qt/sids_flush.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "core/text.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/sids.h"
#include "station/qt/forwarding_link.h"

namespace zephyra {

namespace {

constexpr std::string_view kLead = "zephyra5-decoder: ";
// How often the counts are sampled to decide whether a URL is still moving.
constexpr std::chrono::milliseconds kLookInterval{100};

/// Entries a URL is done with: sent, refused, dropped or lost to damage.
std::uint64_t doneWith(const ForwardTargetCounts& counts) {
    // waiting is left out, so a change in this sum means entries left the URL's queue, whatever
    // their fate.
    return counts.forwarded + counts.rejected + counts.dropped + counts.damaged;
}

}  // namespace

// Exit status 0 only when there are targets and every one ends with nothing waiting, rejected,
// dropped or damaged; otherwise 1.
int RunSidsFlush(const ForwardingSettings& settings, const std::string& logFolder,
                 const Clock& clock, std::ostream& err, std::chrono::milliseconds patience) {
    // Nothing is opened or sent when the settings are not ready.
    if (!settings.ready()) {
        err << kLead << ForwardingSettingsText(settings);
        return 1;
    }
    if (logFolder.empty()) {
        err << kLead << "there is no folder for the daily logs, so there is no outbox\n";
        return 1;
    }
    OutboxOptions outboxOptions;
    // The product is formed in 64 bits after widening outboxMegabytes.
    outboxOptions.maxBytes = std::uint64_t{settings.outboxMegabytes} * kMebibyte;
    Outbox::OpenResult opened = Outbox::open(OutboxFolder(logFolder), outboxOptions);
    if (opened.status != OutboxOpenStatus::Opened) {
        err << kLead << opened.reason << "; nothing sent\n";
        return 1;
    }

    ForwarderOptions options = SidsOptions(settings);
    // Each request may take as long as a URL may go without progress before it is given up.
    options.requestTimeout = patience;
    SidsForwarder forwarder(*opened.outbox, settings.urls, clock, options);
    forwarder.setStatusCallback([&err](std::string_view text) { err << kLead << text << '\n'; });
    forwarder.start();

    // Every look: a URL that moved on is given more time; one that waits for longer than
    // `patience` without moving on is given up. The pass ends when no URL is left to wait for.
    using Steady = std::chrono::steady_clock;
    // movedAt starts at now for every URL, so patience counts from the start of the pass.
    std::vector<ForwardTargetCounts> last = forwarder.counts();
    std::vector<Steady::time_point> movedAt(last.size(), Steady::now());
    std::vector<bool> givenUp(last.size(), false);
    QEventLoop loop;
    QTimer look;
    // Example with patience 30 s: a URL with 3 waiting entries and no change in doneWith for 30 s
    // is given up and stops holding the loop. It stays given up even if it moves later. The loop
    // quits on the first look where no URL is both waiting and not given up.
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        const std::vector<ForwardTargetCounts> now = forwarder.counts();
        bool waiting = false;
        // Bounded by both sizes in case the number of targets reported changes between looks.
        for (std::size_t i = 0; i < now.size() && i < last.size(); ++i) {
            if (doneWith(now[i]) != doneWith(last[i])) {
                movedAt[i] = Steady::now();
            }
            if (now[i].waiting > 0 && !givenUp[i]) {
                if (Steady::now() - movedAt[i] >= patience) {
                    givenUp[i] = true;
                } else {
                    waiting = true;
                }
            }
        }
        // Kept for the next comparison and for the final report below.
        last = now;
        if (!waiting) {
            loop.quit();
        }
    });
    look.start(kLookInterval);
    loop.exec();

    // With no targets the result starts false, so the exit status is 1.
    bool allSent = forwarder.hasTargets();
    const std::vector<Outbox::CursorId> cursors = forwarder.cursors();
    for (std::size_t i = 0; i < last.size(); ++i) {
        const ForwardTargetCounts& counts = last[i];
        err << kLead << "SiDS " << counts.label << ": " << DecimalText(counts.forwarded)
            << " forwarded, " << DecimalText(counts.rejected) << " rejected, "
            << DecimalText(counts.waiting) << " not sent";
        if (givenUp[i]) {
            // Shown in whole seconds, truncated: a patience of 1500 ms reads "1 s".
            err << " (no answer for " << DecimalText(patience.count() / 1000) << " s)";
        }
        for (const OutboxDamage& place : opened.outbox->damage(cursors[i])) {
            err << "; " << DecimalText(place.lost) << (place.lost == 1 ? " entry" : " entries")
                << " lost to damage in " << place.segment;
        }
        err << '\n';
        // A URL that was given up still has entries waiting, so it makes the result 1.
        allSent = allSent && counts.waiting == 0 && counts.rejected == 0 && counts.dropped == 0 &&
                  counts.damaged == 0;
    }
    return allSent ? 0 : 1;
}

}  // namespace zephyra
