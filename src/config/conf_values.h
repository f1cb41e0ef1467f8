// The value rules and problem texts that conf.ini's parser, the station's settings and the
// file's editor share: a remark after a value, port numbers, host names, secrets, and the form
// of a problem text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// What a problem text says of a value with a remark.
inline constexpr std::string_view kRemarkProblem =
    "holds a remark (a \"#\" after a value is part of it)";
inline constexpr std::string_view kNotAHostName = "is not a host name or address";
inline constexpr std::string_view kNotAPort = "is not a port number 1..65535";

/// The value without a trailing remark: the text before its first "#", blanks trimmed; no
/// value when it holds no "#". A "#" after a value is part of it; this is what was meant.
std::optional<std::string_view> ValueBeforeRemark(std::string_view value);

/// A port: a whole decimal number 1..65535 and nothing else.
std::optional<std::uint16_t> PortNumber(std::string_view text);

/// Whether `text` can name a host: not empty, no blank, control character or "#".
bool IsHostName(std::string_view text);

/// How the name of a key that holds a secret ends. The keys of conf.ini that end so are its
/// secrets (the table of keys holds to it), and a line or a key that only names one is taken
/// as holding a secret too.
inline constexpr std::array<std::string_view, 2> kSecretKeySuffixes = {"_PASSWORD", "_TOKEN"};

/// Whether `key` names a secret: it ends in one of kSecretKeySuffixes, in any letter case.
/// The value of such a key is never shown.
bool IsSecretConfKey(std::string_view key);

/// Whether `text` (a line of conf.ini without "=") may hold a secret: it names a secret key
/// somewhere, in any letter case, or holds an "@" or "?", as the user or the query of a URL.
bool MayHoldSecret(std::string_view text);

/// A value of conf.ini as a problem text shows it: in double quotes, control characters as
/// "?", and cut after 40 bytes with "...".
std::string QuotedConfValue(std::string_view value);

/// A problem as the status line names it: "conf.ini: KEY "value" problem; outcome", the value
/// as QuotedConfValue shows it; for a secret key "(value hidden)" stands in its place.
std::string ConfProblemText(std::string_view key, std::string_view value, std::string_view problem,
                            std::string_view outcome);

/// Splits `bytes` into lines ended by CR LF, LF or CR; a last line without an end counts.
std::vector<std::string_view> SplitConfLines(std::string_view bytes);

/// Whether the file holds a secret: a secret key with a value, in a setting line or in a
/// comment that reads as one ("#MQTT_PASSWORD=…").
bool ConfIniHoldsSecret(std::string_view bytes);

}  // namespace zephyra
