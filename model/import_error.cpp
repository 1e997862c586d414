/*
 * Replaces each byte outside printable ASCII with '?' and cuts names after 60 characters, marking
 * the cut with "...".
 */
#include "model/import_error.h"

namespace orv {

std::string printable(std::string_view name) {
    constexpr std::size_t shown = 60;
    std::string out;
    for (const char c : name.substr(0, shown)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (name.size() > shown) out += "...";
    return out;
}

}  // namespace orv
