// The output file of a headless run (--csv, --json, --influx, --plot): checked before anything is
// read, never an input, an existing file replaced only when it holds what this program writes
// there, and a descriptor the program was given written as the shell opened it.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_io.h"
#include "sources/open_commands.h"

namespace zephyra {

inline constexpr std::string_view kNotAnEarlierReport =
    "exists and is not an earlier report (its first line is not the report's header line); it "
    "is left as it is";
inline constexpr std::string_view kNotAPicture =
    "exists and is not a PNG picture; it is left as it is";
/// The first eight bytes of every PNG file.
inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

/// What a run writes to OUT, for the checks and the messages.
struct OutRules {
    std::string_view what;  ///< "report", "picture", "export"
    /// How an earlier output begins: with any one of these.
    std::vector<std::string> signatures;
    std::string_view notOurs;  ///< why an existing file that begins with none is left as it is
};

/// The descriptor that `outPath` stands for: 1 for "-" and /dev/stdout, 2 for /dev/stderr, N
/// for /dev/fd/N; no value for any other path.
std::optional<int> OutDescriptor(std::string_view outPath);

/// An OUT that may be written.
class OutFile {
public:
    virtual ~OutFile() = default;
    virtual bool write(std::string_view piece) = 0;
    /// Ends the writing: closes the file, or renames the temporary over OUT.
    virtual bool finish() = 0;
    /// Why writing failed (the system's words); empty while it has not.
    virtual std::string reason() const = 0;
    /// The descriptor written through, for OUT given as one.
    virtual std::optional<int> descriptor() const { return std::nullopt; }

    /// OUT as messages name it: the path as given, "standard output" for "-".
    const std::string& name() const { return m_name; }
    /// Whether `path` names the file OUT writes into, or is OUT's own name (a link whose
    /// target does not exist yet), so that a folder never contributes it.
    bool isOut(const std::string& path) const;

protected:
    /// `file`: the file written into, when it exists; `entry`: OUT's name itself, links not
    /// followed, when it exists.
    OutFile(std::string name, std::optional<FileIdentity> file, std::optional<FileIdentity> entry)
        : m_name(std::move(name)), m_file(file), m_entry(entry) {}

private:
    std::string m_name;
    std::optional<FileIdentity> m_file;
    std::optional<FileIdentity> m_entry;
};

/// OUT opened for writing, or why it may not (`refused`: a usage error) or cannot be.
struct OutOpening {
    std::unique_ptr<OutFile> file;
    bool refused = false;
    std::string message;  ///< "OUT: reason" when there is no file
};

/// Checks `outPath` against the rules and opens it. It may not be one of `arguments` (also
/// when it is a descriptor: the file behind it) nor a folder; an existing non-empty regular
/// file must begin with one of `rules.signatures`. A regular file is replaced in one step through a
/// temporary file, made now; a file that is not a regular one is opened now and written as it
/// is; a descriptor is written as it stands, never closed.
OutOpening OpenOut(const std::string& outPath, const std::vector<std::string>& arguments,
                   const OutRules& rules);

/// The batch of `arguments` with OUT left out of their folders. Folders that cannot be listed
/// and folder entries that are not regular files (other than OUT) are named on `err`, each
/// with `prefix`, and clear `complete`.
OpenBatch PlanBatchBesideOut(const std::vector<std::string>& arguments, const OutFile& output,
                             std::string_view prefix, std::ostream& err, bool& complete);

}  // namespace zephyra
