// The tooltip line of one target of the outbox.
#include "forwarding/target_counts.h"

#include "core/clock.h"
#include "core/text.h"
#include "forwarding/retry_policy.h"

namespace zephyra {

std::string TargetCountsLine(std::string_view kind, const ForwardTargetCounts& counts,
                             std::string_view sentWord) {
    // The four counts always appear, zeros included, so every target's line starts with the same
    // fields in the same order.
    std::string text = std::string(kind) + " " + counts.label + ": " +
                       DecimalText(counts.forwarded) + " " + std::string(sentWord) + ", " +
                       DecimalText(counts.waiting) + " waiting, " + DecimalText(counts.rejected) +
                       " rejected, " + DecimalText(counts.dropped) + " dropped";
    // The damaged and not-queued counts are added only when nonzero: 3 damaged gives ", 3
    // damaged", and 0 adds nothing.
    if (counts.damaged > 0) {
        text += ", " + DecimalText(counts.damaged) + " damaged";
    }
    if (counts.notQueued > 0) {
        text += ", " + DecimalText(counts.notQueued) + " not queued";
    }
    // Whether an answer exists depends on its time being set, not on lastAnswer being nonempty;
    // the time is shown to the second.
    if (counts.lastAnswerAt) {
        text +=
            "; last answer " + counts.lastAnswer + " at " + UtcSecondsText(*counts.lastAnswerAt);
    }
    // The wait is shown only while a retry is planned.
    if (counts.retryWait) {
        text += "; next attempt within " + WaitText(*counts.retryWait);
    }
    return text;
}

}  // namespace zephyra
