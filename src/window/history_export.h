// The check the history window makes before it saves: a file to be written is none of the
// files the history was read from.
#pragma once

#include <string>
#include <vector>

namespace zephyra {

/// The first of `inputs` that `path` names (by device and inode, so links count), or the
/// empty text when it names none.
std::string InputNamedBy(const std::string& path, const std::vector<std::string>& inputs);

}  // namespace zephyra
