// The bounded frame log.
#include "core/frame_log.h"

#include <algorithm>

#include "core/byte_fields.h"
#include "core/text.h"

namespace zephyra {

void AppendFrameHex(std::string& hex, std::span<const std::uint8_t> bytes) {
    const std::size_t room = hex.size() < kFrameHexTextLimit ? kFrameHexTextLimit - hex.size() : 0;
    AppendHex(hex, bytes.first(std::min(bytes.size(), room / 2)));
}

void AppendFrameLengthNote(std::string& hex, std::uint64_t frameLength) {
    hex += " ... (frame of ";
    AppendDecimal(hex, frameLength);
    hex += " bytes)";
}

void AssignFrameHex(std::string& hex, std::span<const std::uint8_t> payload,
                    std::uint64_t frameLength) {
    hex.clear();
    AppendFrameHex(hex, payload);
    if (hex.size() < 2 * payload.size()) {
        AppendFrameLengthNote(hex, frameLength);
    }
}

void FrameLogText::append(std::string_view text) {
    m_text.append(text);
    m_appended += text.size();
    if (m_text.size() <= 2 * m_keep) {
        return;
    }
    // Keep the whole lines that begin within the newest m_keep bytes; a single longer line is
    // kept alone until the next one pushes it out.
    std::size_t cut = m_text.find('\n', m_text.size() - m_keep - 1);
    if (cut == std::string::npos || cut + 1 == m_text.size()) {
        const std::size_t lastLineStart =
            m_text.size() >= 2 ? m_text.rfind('\n', m_text.size() - 2) : std::string::npos;
        if (lastLineStart == std::string::npos) {
            return;
        }
        cut = lastLineStart;
    }
    m_text.erase(0, cut + 1);
}

void FrameLogText::clear() {
    m_text.clear();
    m_text.shrink_to_fit();
    m_appended = 0;
}

}  // namespace zephyra
