/*
 * Strict JSON parser and compact writer over a small value tree. parse_json first checks the whole
 * text is valid UTF-8, then a Parser walks it once by byte position. The Parser builds JsonValue
 * nodes whose object members keep text order, and a repeated member name overwrites the value in
 * its first slot. Every syntax error throws JsonError with the byte offset reached.
 * JsonValue::text and the append_* helpers turn a tree back into compact JSON, escaping only what
 * JSON requires.
 */
#include "i18n/ordered_json.h"

#include <cstdint>
#include <unordered_map>

namespace orv {
namespace {

// Deeper nesting than any language file needs; the limit keeps hostile input off the stack.
constexpr int MAX_DEPTH = 512;

// Encodes one code point as UTF-8. The callers pass at most 0x10FFFF, the largest value a
// surrogate pair can produce. Example: 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Holds a view of the text, which must outlive the parser, and one position. Every method moves
// pos_ past exactly what it consumed, and fail reports pos_.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue parse_document() {
        // The mark is valid UTF-8, so the check in parse_json lets it through. It must be rejected
        // here, before skip_space.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") fail("unexpected UTF-8 byte-order mark");
        skip_space();
        JsonValue value = parse_value(0);
        skip_space();
        // Anything other than whitespace after the single top-level value is an error, e.g. "1 2"
        // fails at byte 2.
        if (pos_ != text_.size()) fail("extra data");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonError(what + " at byte " + std::to_string(pos_));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // At the end this yields '\0', which matches no branch in any caller. An empty document
    // therefore reaches parse_number and fails with "expected a value at byte 0".
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    // Only the four JSON whitespace characters are skipped; form feeds or non-ASCII spaces are
    // syntax errors.
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    // Near the end, substr returns a shorter view that cannot match, so no bounds check is needed.
    bool take_literal(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }

    JsonValue parse_value(int depth) {
        // Depth rises by one per enclosing object or array.
        if (depth > MAX_DEPTH) fail("nesting too deep");
        JsonValue value;
        const char c = peek();
        if (c == '{') return parse_object(depth);
        if (c == '[') return parse_array(depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            value.scalar = parse_string();
        } else if (take_literal("true") || take_literal("false")) {
            value.kind = JsonValue::Kind::boolean;
            value.scalar = c == 't' ? "true" : "false";
        } else if (take_literal("null")) {
            value.kind = JsonValue::Kind::null;
        } else {
            // Every unrecognised start is handed to parse_number, which reports stray text as
            // "expected a value".
            value.kind = JsonValue::Kind::number;
            value.scalar = parse_number();
        }
        return value;
    }

    JsonValue parse_object(int depth) {
        JsonValue value;
        value.kind = JsonValue::Kind::object;
        ++pos_;  // '{'
        // Example: {"a":1,"b":2,"a":3} yields members a=3 then b=2.
        std::unordered_map<std::string, std::size_t> positions;  // member name -> index
        skip_space();
        if (peek() == '}') {
            ++pos_;
            return value;
        }
        for (;;) {
            skip_space();
            // After a comma a member name must follow, so a trailing comma before '}' fails here.
            if (peek() != '"') fail("expected a member name");
            std::string key = parse_string();
            skip_space();
            if (peek() != ':') fail("expected ':'");
            ++pos_;
            skip_space();
            JsonValue member = parse_value(depth + 1);
            const auto [place, inserted] = positions.try_emplace(key, value.members.size());
            if (inserted) value.members.emplace_back(std::move(key), std::move(member));
            else value.members[place->second].second = std::move(member);
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return value;
            }
            fail("expected ',' or '}'");
        }
    }

    JsonValue parse_array(int depth) {
        JsonValue value;
        value.kind = JsonValue::Kind::array;
        ++pos_;  // '['
        skip_space();
        if (peek() == ']') {
            ++pos_;
            return value;
        }
        for (;;) {
            skip_space();
            // A trailing comma before ']' sends ']' to parse_number, which fails with "expected a
            // value".
            value.items.push_back(parse_value(depth + 1));
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return value;
            }
            fail("expected ',' or ']'");
        }
    }

    // Takes an optional minus, then a single 0 or a run of digits, an optional fraction and an
    // optional exponent, and returns the exact spelling. A leading zero ends the integer part:
    // "01" yields "0", and the "1" then fails as extra data or a missing separator.
    std::string parse_number() {
        const std::size_t start = pos_;
        // These three are returned as written, so text() reproduces them unchanged.
        if (take_literal("NaN") || take_literal("Infinity") || take_literal("-Infinity"))
            return std::string(text_.substr(start, pos_ - start));
        auto digits = [this] {
            const std::size_t from = pos_;
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
            return pos_ - from;
        };
        if (peek() == '-') ++pos_;
        if (peek() == '0') {
            ++pos_;
        } else if (digits() == 0) {
            fail("expected a value");
        }
        if (peek() == '.') {
            ++pos_;
            if (digits() == 0) fail("expected digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (digits() == 0) fail("expected digits in the exponent");
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Each hex digit shifts four bits in. Example: "00e9" gives 0xE9.
    std::uint32_t parse_hex4() {
        if (pos_ + 4 > text_.size()) fail("truncated \\u escape");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') value |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') value |= static_cast<std::uint32_t>(h - 'A' + 10);
            else fail("invalid \\u escape");
        }
        return value;
    }

    // A \u escape, with a following low surrogate joined to a high one. A surrogate without
    // its partner cannot be written as UTF-8 and becomes U+FFFD.
    std::uint32_t parse_unicode_escape() {
        std::uint32_t cp = parse_hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) == "\\u") {
                const std::size_t save = pos_;
                pos_ += 2;
                const std::uint32_t low = parse_hex4();
                if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                // Rewinding leaves the following escape for parse_string to read on its own.
                pos_ = save;
            }
            return 0xFFFD;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) return 0xFFFD;
        return cp;
    }

    std::string parse_string() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return out;
            // Raw bytes 0x80 and above are copied without checks because parse_json has already
            // validated the UTF-8.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': append_utf8(out, parse_unicode_escape()); break;
                // Steps back so the reported offset points at the unknown escape letter.
                default: --pos_; fail("invalid escape");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Compact output with ", " and ": " separators. Numbers and booleans come back exactly as they
// were spelled in the input.
void append_json(std::string& out, const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::null: out += "null"; return;
        case JsonValue::Kind::boolean:
        case JsonValue::Kind::number: out += value.scalar; return;
        case JsonValue::Kind::string: append_quoted(out, value.scalar); return;
        case JsonValue::Kind::array:
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i) out += ", ";
                append_json(out, value.items[i]);
            }
            out += ']';
            return;
        case JsonValue::Kind::object:
            out += '{';
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i) out += ", ";
                append_quoted(out, value.members[i].first);
                out += ": ";
                append_json(out, value.members[i].second);
            }
            out += '}';
            return;
    }
}

}  // namespace

const JsonValue* JsonValue::member(std::string_view key) const {
    // A linear scan. The parser has already merged duplicate names, so the first match is the only
    // one.
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

// Example: a number written 1.50 gives "1.50"; an array of 1 and "a" gives [1, "a"].
std::string JsonValue::text() const {
    if (kind == Kind::string) return scalar;
    std::string out;
    append_json(out, *this);
    return out;
}

JsonValue parse_json(std::string_view text) {
    // Validating first lets the parser copy non-ASCII bytes unchecked.
    if (!is_valid_utf8(text)) throw JsonError("text is not valid UTF-8");
    return Parser(text).parse_document();
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t cp = 0;
        // Lead bytes 0xC0, 0xC1 and 0xF5 and above are rejected here. They can only start overlong
        // forms or values above U+10FFFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (i + length > n) return false;
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Example: E0 80 80 decodes to 0 (below 0x800) and F4 90 80 80 to 0x110000; both are
        // rejected.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        // Example: ED A0 80 decodes to U+D800, a surrogate, and is rejected.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

}  // namespace orv
