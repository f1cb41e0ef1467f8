// The tooltip line that every sender gives for each of its targets.
#include "forwarding/qt/outbox_sender.h"

#include "core/clock.h"
#include "core/text.h"
#include "forwarding/retry_policy.h"

namespace zephyra {

// Builds "<kind> <label>: 12 forwarded, 0 waiting, 0 rejected, 0 dropped"; the last answer and its
// time are added only after an answer, and the next attempt only while a retry wait is set.
std::string TargetToolTipLine(std::string_view kind, std::string_view taken,
                              const ForwardTargetCounts& counts) {
    std::string text(kind);
    text += " " + counts.label + ": " + DecimalText(counts.forwarded) + " ";
    text += taken;
    text += ", " + DecimalText(counts.waiting) + " waiting, " + DecimalText(counts.rejected) +
            " rejected, " + DecimalText(counts.dropped) + " dropped";
    if (counts.lastAnswerAt) {
        text +=
            "; last answer " + counts.lastAnswer + " at " + UtcSecondsText(*counts.lastAnswerAt);
    }
    if (counts.retryWait) {
        text += "; next attempt within " + WaitText(*counts.retryWait);
    }
    return text;
}

}  // namespace zephyra
