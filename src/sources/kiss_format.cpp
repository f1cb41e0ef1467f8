// The KISS log format: the text-timestamp scanner, the numeric timestamp frame and the text
// timestamp frame writer.
#include "sources/kiss_format.h"

#include <algorithm>

namespace zephyra::kiss {

void TextTimestampScanner::feed(std::string_view run) {
    if (!m_searching || run.empty()) {
        m_length += run.size();
        return;
    }
    // The first "UTC" decides: one that began in the runs before and ends in this one, else
    // the first inside this run. Each place is looked at once, when its last byte arrives.
    const std::size_t width = kTimestampUtc.size();
    std::optional<std::uint64_t> at;
    for (std::size_t back = width - 1; back >= 1 && !at; --back) {
        if (m_length < back || run.size() < width - back) {
            continue;
        }
        bool match = true;
        for (std::size_t i = 0; i < width && match; ++i) {
            const std::uint64_t index = m_length - back + i;
            match = (index < m_length ? recent(index) : run[index - m_length]) == kTimestampUtc[i];
        }
        if (match) {
            at = m_length - back;
        }
    }
    if (!at) {
        if (const std::size_t found = run.find(kTimestampUtc); found != std::string_view::npos) {
            at = m_length + found;
        }
    }
    if (at) {
        m_searching = false;
        if (*at >= kTimestampUtcFrom) {
            take(*at, run, static_cast<std::size_t>(*at + width - m_length));
        }
        m_length += run.size();
        return;
    }
    // Only the last bytes can belong to a time found later.
    for (std::size_t j = run.size() - std::min(run.size(), m_recent.size()); j < run.size(); ++j) {
        m_recent[(m_length + j) % m_recent.size()] = run[j];
    }
    m_length += run.size();
}

void TextTimestampScanner::take(std::uint64_t at, std::string_view run, std::size_t used) {
    const std::size_t length = m_time.size();
    if (used >= length) {
        std::copy_n(run.data() + used - length, length, m_time.begin());
    } else {
        const std::uint64_t first = at + kTimestampUtc.size() - length;
        const std::size_t before = length - used;
        for (std::size_t i = 0; i < before; ++i) {
            m_time[i] = recent(first + i);
        }
        std::copy_n(run.data(), used, m_time.begin() + static_cast<std::ptrdiff_t>(before));
    }
    m_found = true;
}

std::uint64_t NumericTimestampMilliseconds(std::string_view frame) {
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < kNumericTimestampLength && i < frame.size(); ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(frame[i]);
    }
    return value;
}

std::string AppendTextTimestampFrame(std::string& out, std::string_view utcNowText) {
    std::string text;
    text.reserve(utcNowText.size() + 4);
    text += utcNowText;
    text += " UTC";
    out += static_cast<char>(FEND);
    out += static_cast<char>(kTimestampCommand);
    out += text;
    out += static_cast<char>(FEND);
    return text;
}

}  // namespace zephyra::kiss
