// A strict JSON reader that keeps the members of every object in the order they stand in the
// text, which the language catalogs need (the first match of a reverse lookup depends on it).
// Pure; safe from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

// Raised for text that is not one well-formed JSON value in valid UTF-8. A byte-order mark
// counts as malformed.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    // The decoded text of a string, the literal of a number as written, "true" or "false".
    std::string scalar;
    std::vector<JsonValue> items;                             // array elements
    std::vector<std::pair<std::string, JsonValue>> members;   // object members in text order

    bool is_object() const { return kind == Kind::object; }
    // The member named key, or nullptr. A key given twice keeps its first place and last value.
    const JsonValue* member(std::string_view key) const;
    // The value as text: a string as it stands, anything else in compact JSON form
    // (numbers as written, true, false, null, [1, "a"], {"k": 2}).
    std::string text() const;
};

// Parses text as one JSON value. Accepts NaN, Infinity and -Infinity as numbers, as common JSON
// libraries do. Throws JsonError.
JsonValue parse_json(std::string_view text);

// True when bytes are valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace orv
