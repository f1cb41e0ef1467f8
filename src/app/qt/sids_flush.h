// --sids-flush: one pass over what the forwarding outbox holds, without a window, for a station
// that receives offline and uploads later.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "config/station_settings.h"
#include "core/clock.h"

namespace zephyra {

/// Sends what waits in the outbox in `<logFolder>/outbox/` to the URLs of `settings`, in the
/// running event loop, until every URL has taken all of it or has been given up: a URL is given
/// up after `patience` without an answer that moves it on. Progress and problems go to `err`,
/// each line led by "zephyra5-decoder: ". Gives 0 when every entry was sent, 1 when one was
/// refused, a URL was given up, forwarding is not set up, or the outbox cannot be had (another
/// process holds it).
int RunSidsFlush(const ForwardingSettings& settings, const std::string& logFolder,
                 const Clock& clock, std::ostream& err,
                 std::chrono::milliseconds patience = std::chrono::seconds(60));

}  // namespace zephyra
