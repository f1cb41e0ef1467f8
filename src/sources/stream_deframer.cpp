// The stream deframer: cuts complete FEND-delimited frames out of a byte stream that arrives
// in arbitrary pieces, keeping the unfinished tail for the next arrival.
#include "sources/stream_deframer.h"

namespace zephyra::kiss {

namespace {

constexpr char kFend = static_cast<char>(FEND);

}  // namespace

void StreamDeframer::collect(std::string_view run) {
    m_pending.append(run);
    m_unescaper.feed(run, [this](std::string_view bytes) { m_frame.append(bytes); });
}

void StreamDeframer::drop() {
    m_pending.clear();
    m_frame.clear();
    m_unescaper.reset();
}

// m_pending is either empty (outside any frame: no FEND seen since the start, a clear() or a
// discarded run) or begins with the FEND that opened the frame now being collected.
std::vector<DeframedFrame> StreamDeframer::feed(std::string_view bytes) {
    std::vector<DeframedFrame> frames;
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
            drop();
            pos = runEnd;
            continue;
        }
        collect(bytes.substr(pos, run));
        if (fend == std::string_view::npos) {
            break;
        }
        if (m_pending.size() > 1) {
            m_unescaper.finish([this](std::string_view last) { m_frame.append(last); });
            m_pending += kFend;
            frames.push_back({std::move(m_pending), std::move(m_frame)});
            drop();
        }
        m_pending.assign(1, kFend);  // the closing FEND opens the next frame
        pos = fend + 1;
    }
    return frames;
}

void StreamDeframer::clear() {
    drop();
    m_pending.shrink_to_fit();
    m_frame.shrink_to_fit();
}

}  // namespace zephyra::kiss
