/*
 * format_text walks the pattern once, copying characters. A doubled brace becomes one brace, and
 * each "{name}" is replaced by its value from args. trim_whitespace trims plain-ASCII text byte by
 * byte, and hands anything else to Qt, which trims Unicode white space.
 */
#include "core/text_format.h"

#include <QString>
#include <QStringDecoder>

namespace orv {

std::string format_text(std::string_view pattern, const FormatArgs& args) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A '}' is checked before a '{'. A '}' that is not doubled therefore fails, for example
        // "a}b" fails at position 1.
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            throw FormatError("single '}' encountered in format string at position " + std::to_string(i));
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The placeholder ends at the next brace. If that brace is another '{', as in "{a{b}", the
        // opening position is reported, so placeholders cannot nest.
        const std::size_t close = pattern.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || pattern[close] == '{')
            throw FormatError("single '{' encountered in format string at position " + std::to_string(i));
        // The name is taken as it stands, so "{ n }" looks up " n " with its spaces.
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        if (name.empty())
            throw FormatError("empty placeholder '{}' in format string at position " + std::to_string(i));
        // The comparator std::less<> lets the map be searched with the string_view directly.
        const auto it = args.find(name);
        if (it == args.end()) throw FormatError("no value for placeholder '{" + std::string(name) + "}'");
        out += it->second;
        // The loop's ++i then steps past the '}'. Values are never rescanned, so a brace inside a
        // value is copied as it is.
        i = close;
    }
    return out;
}

std::string trim_whitespace(std::string_view text) {
    // Counts as space: ' ' and the bytes 0x09 to 0x0D (tab, newline, vertical tab, form feed,
    // carriage return).
    const auto is_ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    bool plain_ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) plain_ascii = false;
    // Any byte of 0x80 or above means UTF-8 text, which may hold white space beyond ASCII.
    if (plain_ascii) {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && is_ascii_space(text[begin])) ++begin;
        while (end > begin && is_ascii_space(text[end - 1])) --end;
        return std::string(text.substr(begin, end - begin));
    }
    // Decoded without dropping a leading byte-order mark: it is not white space.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // QString::trimmed decides what counts as white space, and toStdString encodes the result back
    // as UTF-8.
    return decoded.trimmed().toStdString();
}

}  // namespace orv
