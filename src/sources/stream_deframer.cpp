// The stream deframer: cuts complete FEND-delimited frames out of a byte stream that arrives
// in arbitrary pieces, keeping the unfinished tail for the next arrival.
#include "sources/stream_deframer.h"

namespace zephyra::kiss {

namespace {

constexpr char kFend = static_cast<char>(FEND);

}  // namespace

// m_pending is either empty (outside any frame: no FEND seen since the start, a clear() or a
// discarded run) or begins with the FEND that opened the frame now being collected.
std::vector<std::string> StreamDeframer::feed(std::string_view bytes) {
    std::vector<std::string> frames;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t fend = bytes.find(kFend, pos);
        if (m_pending.empty()) {
            // Outside any frame: everything up to the next FEND belongs to no frame.
            if (fend == std::string_view::npos) {
                m_discarded += bytes.size() - pos;
                break;
            }
            m_discarded += fend - pos;
            m_pending.push_back(kFend);
            pos = fend + 1;
            continue;
        }

        const std::size_t runEnd = fend == std::string_view::npos ? bytes.size() : fend;
        const std::size_t run = runEnd - pos;
        if (m_pending.size() + run > m_maxPending) {
            // Too long without a FEND: drop the whole run. A FEND that ends it opens the next
            // frame, just as it would after an arrival that ended inside the run.
            m_discarded += m_pending.size() + run;
            m_pending.clear();
            pos = runEnd;
            continue;
        }
        if (fend == std::string_view::npos) {
            m_pending.append(bytes.substr(pos));
            break;
        }
        if (m_pending.size() > 1 || run > 0) {
            std::string frame;
            frame.reserve(m_pending.size() + run + 1);
            frame += m_pending;
            frame.append(bytes.substr(pos, run));
            frame += kFend;
            frames.push_back(std::move(frame));
            m_pending.resize(1);  // the closing FEND opens the next frame
        }
        pos = fend + 1;
    }
    return frames;
}

void StreamDeframer::clear() {
    m_pending.clear();
    m_pending.shrink_to_fit();
}

}  // namespace zephyra::kiss
