// Changing settings in conf.ini as a person would with a text editor: the lines of the changed
// keys get their new values, and every other byte of the file stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// One change of conf.ini.
struct ConfChange {
    /// The key, letters in any case (the file's lines match it in any case).
    std::string key;
    /// The new value; no value removes the key.
    std::optional<std::string> value;
};

/// What an edit gives.
struct ConfEdit {
    /// The file's new bytes; empty when `problem` is set.
    std::string bytes;
    /// Why the changes cannot be made: a key that is no name of letters, digits and "_", or a
    /// value with a line end in it. Empty when they can.
    std::string problem;
};

/// Applies `changes` in their order to the conf.ini `bytes`. A set value goes into the key's
/// last line, which is the one the start-up takes (an earlier line of the same key is
/// overridden by it and stays as it is): the text up to the "=" and the blanks after it stay,
/// the old value and its trailing blanks are replaced. A key without a line is appended at the
/// end as "KEY=value", in the file's line end (that of its first line; LF for a file without
/// one), after a line end for a last line that lacks one; an empty value is not appended, since
/// it means "not set" as much as no line does. A removal takes out every line of the key, with
/// its line end, so that no earlier line comes back into force. Blanks around a value are not
/// written (the start-up does not read them). Comments, blank lines, other keys, the order,
/// the line ends, a leading byte-order mark and a missing last line end stay byte for byte.
ConfEdit EditConfIni(std::string_view bytes, const std::vector<ConfChange>& changes);

/// The last value of `key` as written (blanks around it trimmed, letter case kept); no value
/// when no setting line names the key.
std::optional<std::string> ConfIniValue(std::string_view bytes, std::string_view key);

/// What a save of conf.ini did.
struct ConfSaveResult {
    /// The changes are in the file (also when they changed no byte and nothing was written).
    bool saved = false;
    /// Whether the file was written.
    bool written = false;
    /// Why the changes were not saved; empty when they were.
    std::string reason;
    /// The file's bytes after the save.
    std::string bytes;
};

/// Applies `changes` to the conf.ini at `path` and writes it atomically (a missing file, and its
/// folder, are made). The file is read afresh, so that an edit made meanwhile by hand stays; it
/// must be a regular file of at most 1 MiB (a symbolic link is followed and stays), else
/// nothing is written and `reason` says why. The file keeps its permission bits; when it holds
/// a secret it becomes readable and writable by its owner only (0600). When the file changes
/// between the read and the rename, the rename does not take place. Changes that leave every
/// byte as it was write nothing.
ConfSaveResult SaveConfIniChanges(const std::string& path, const std::vector<ConfChange>& changes);

}  // namespace zephyra
