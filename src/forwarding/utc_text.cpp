// ISO 8601 texts of UTC instants, written digit by digit whatever the locale.
#include "forwarding/utc_text.h"

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

// Converts the local reading to UTC by subtracting its offset: local 12:30 at +120 minutes gives
// 10:30 UTC. The result is whole seconds times 1000 plus the reading's milliseconds.
std::int64_t UtcMillisecondsNow(const Clock& clock) {
    const LocalReading reading = clock.now();
    const DateTime utc = AddMinutes(reading.local, -reading.utcOffsetMinutes);
    return SecondsFromCivil(utc) * 1000 + reading.milliseconds;
}

std::string IsoUtcMillisecondsText(std::int64_t utcMilliseconds) {
    // Floor division, so that an instant before 1970 still has milliseconds 0..999.
    std::int64_t seconds = utcMilliseconds / 1000;
    std::int64_t milliseconds = utcMilliseconds % 1000;
    // For example, -1 ms first gives seconds 0 and milliseconds -1, which this turns into seconds
    // -1 and milliseconds 999, i.e. 1969-12-31T23:59:59.999Z.
    if (milliseconds < 0) {
        milliseconds += 1000;
        --seconds;
    }
    const DateTime t = CivilFromSeconds(seconds);
    std::string text;
    // 24 is the length of "yyyy-MM-ddTHH:mm:ss.fffZ": 10 + 1 + 8 + 1 + 3 + 1.
    text.reserve(24);
    AppendDecimal(text, t.year, 4);
    text += '-';
    AppendDecimal(text, t.month, 2);
    text += '-';
    AppendDecimal(text, t.day, 2);
    text += 'T';
    AppendDecimal(text, t.hour, 2);
    text += ':';
    AppendDecimal(text, t.minute, 2);
    text += ':';
    AppendDecimal(text, t.second, 2);
    text += '.';
    AppendDecimal(text, milliseconds, 3);
    text += 'Z';
    return text;
}

std::string UtcSecondsText(std::int64_t utcMilliseconds) {
    std::string text = IsoUtcMillisecondsText(utcMilliseconds);
    // "2026-12-13T10:21:33.560Z" has its T at 10; it becomes a blank, and t + 9 = 19 keeps the
    // date, the blank and "10:21:33".
    const std::size_t t = text.find('T');
    text[t] = ' ';
    text.resize(t + 9);
    return text + " UTC";
}

}  // namespace zephyra
