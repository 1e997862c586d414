// Fills named placeholders in interface texts: "{name}" is replaced by the value given for name,
// "{{" and "}}" stand for literal braces. Pure; safe from any thread.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace orv {

// Raised for a placeholder without a value, a lone brace or an empty or unclosed placeholder.
// The message names the problem and where it is.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using FormatArgs = std::map<std::string, std::string, std::less<>>;

std::string format_text(std::string_view pattern, const FormatArgs& args);

// text without white space at both ends (Unicode white space, as a reader would see it).
std::string trim_whitespace(std::string_view text);

}  // namespace orv
