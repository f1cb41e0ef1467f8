// The value rules and problem texts shared by the conf.ini parser, the station and the editor.
#include "config/conf_values.h"

#include <charconv>

#include "core/text.h"

namespace zephyra {

// Only the first "#" counts: "8001 # port" gives "8001" and "# port" gives an empty value, while
// text with no "#" gives no value, so a caller can tell a plain value from one with a remark.
std::optional<std::string_view> ValueBeforeRemark(std::string_view value) {
    const std::size_t hash = value.find('#');
    if (hash == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(value.substr(0, hash));
}

std::optional<std::uint16_t> PortNumber(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    // The empty text, a failed or overflowing parse, trailing text, 0 and anything above 65535 are
    // refused; "0" and "65536" fail, while a leading zero as in "08001" still reads as 8001.
    if (text.empty() || ec != std::errc{} || stop != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool IsHostName(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks, control bytes at or below a space, DEL and "#" are refused; bytes above 0x7F
        // pass.
        if (byte <= ' ' || byte == 0x7F || c == '#') {
            return false;
        }
    }
    return true;
}

bool IsSecretConfKey(std::string_view key) {
    for (const std::string_view suffix : kSecretKeySuffixes) {
        // The suffix is compared in any letter case, so "mqtt_password" names a secret as well.
        if (EndsWithIgnoringCase(key, suffix)) {
            return true;
        }
    }
    return false;
}

bool MayHoldSecret(std::string_view text) {
    // Upper-cased so the suffix search ignores letter case; unlike IsSecretConfKey, a suffix
    // anywhere in the text counts, not only at its end.
    const std::string upper = UpperAscii(text);
    for (const std::string_view suffix : kSecretKeySuffixes) {
        if (upper.find(suffix) != std::string::npos) {
            return true;
        }
    }
    return text.find_first_of("@?") != std::string_view::npos;
}

std::string QuotedConfValue(std::string_view value) {
    constexpr std::size_t kShown = 40;
    std::string text = "\"";
    // Only the first 40 bytes are copied, each control byte and DEL as "?".
    for (const char c : value.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    if (value.size() > kShown) {
        // A UTF-8 sequence that the cut left incomplete goes.
        std::size_t lead = text.size() - 1;
        // Walks back from the last byte over UTF-8 continuation bytes (10xxxxxx), never onto the
        // opening quote. When the cut left two bytes of a three-byte sequence, text.size() - lead
        // is 2, less than 3, and both go.
        while (lead > 1 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        const auto first = static_cast<unsigned char>(text[lead]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (text.size() - lead < length) {
            text.resize(lead);
        }
        // "..." marks every value longer than 40 bytes, whether or not a sequence was dropped.
        text += "...";
    }
    text += '"';
    return text;
}

std::string ConfProblemText(std::string_view key, std::string_view value, std::string_view problem,
                            std::string_view outcome) {
    std::string text = "conf.ini: ";
    text += key;
    text += ' ';
    // Whether the value is hidden rests on the key's name alone, so a secret's value never reaches
    // the text.
    text += IsSecretConfKey(key) ? std::string("(value hidden)") : QuotedConfValue(value);
    text += ' ';
    text += problem;
    text += "; ";
    text += outcome;
    return text;
}

std::vector<std::string_view> SplitConfLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // CR LF counts as one line end and a lone CR or LF as one each: "a\r\n\r\nb" gives "a", "" and
    // "b". An empty file gives no line, and a final line end adds no empty line.
    while (start < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, stop - start));
        start = stop + 1;
        if (bytes[stop] == '\r' && start < bytes.size() && bytes[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

bool ConfIniHoldsSecret(std::string_view bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // The byte-order mark goes so that a key on the first line is matched by its name.
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    for (std::string_view text : SplitConfLines(bytes)) {
        // A setting put aside as a comment still shows its value to whoever reads the file.
        while (text.starts_with('#')) {
            text.remove_prefix(1);
        }
        const std::size_t equals = text.find('=');
        // A secret key whose value is blank does not count, since there is nothing to hide.
        if (equals != std::string_view::npos &&
            IsSecretConfKey(TrimBlanks(text.substr(0, equals))) &&
            !TrimBlanks(text.substr(equals + 1)).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace zephyra
