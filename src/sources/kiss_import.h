// Reading a KISS log file: every frame between FENDs is unescaped, timestamp frames set the
// reception time, data frames are logged and beacons handed to the decoder.
#pragma once

#include <string>
#include <string_view>

#include "core/decoder.h"
#include "sources/source_window.h"

namespace zephyra {

/// Walks the frames of a KISS log held in `bytes`: timestamp frames set RxTimeText, data frames
/// go to FrameBuffer, FrameHexText and two FrameLog lines, and 44-byte frames to DecodeBeacon.
/// A numeric timestamp whose highest bit is set leaves RxTimeText unchanged.
void ImportKissBytes(const CoreContext& core, std::string_view bytes);

/// Reads the file at `path` whole (an unreadable file counts as empty), imports its frames and
/// refreshes the window.
void ImportKissFile(const SourceContext& sources, const std::string& path);

}  // namespace zephyra
