// Whether a file to be written is one the history was read from, by device and inode.
#include "window/history_export.h"

#include "files/file_io.h"

namespace zephyra {

std::string InputNamedBy(const std::string& path, const std::vector<std::string>& inputs) {
    const std::optional<std::size_t> input = FindSameFile(path, inputs);
    return input ? inputs[*input] : std::string();
}

}  // namespace zephyra
