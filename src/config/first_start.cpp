// Writing the example conf.ini on the first start.
#include "config/first_start.h"

#include <sys/stat.h>

#include "config/example_conf_ini.h"
#include "files/file_io.h"

namespace zephyra {

std::string WriteExampleConfIni(const ProgramPaths& paths) {
    // In portable mode, or when no configuration folder could be found, nothing is written and the
    // empty text means nothing was to be done.
    if (paths.mode != RunMode::Installed || paths.confIniPath.empty()) {
        return {};
    }
    struct stat existing {};
    // lstat, so a symbolic link, even one that points nowhere, counts as an existing file and is
    // never replaced.
    if (::lstat(paths.confIniPath.c_str(), &existing) == 0) {
        return {};
    }
    // A folder that cannot be made skips the write, and its reason goes into the text.
    std::string reason = CreateFolders(paths.configFolder);
    if (reason.empty()) {
        const FileWriteResult result = WriteNewFileAtomically(paths.confIniPath, kExampleConfIni);
        if (result.written) {
            return "Example settings written to " + paths.confIniPath;
        }
        reason = result.reason;
    }
    return "Example settings could not be written to " + paths.confIniPath + ": " + reason;
}

}  // namespace zephyra
