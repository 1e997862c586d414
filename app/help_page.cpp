/*
 * Turns a configured help target into what the browser opens and what an error box names. A web
 * address passes through unchanged; anything else is treated as a file path, resolved against base
 * and checked to exist.
 */
#include "app/help_page.h"

#include <QString>
#include <cctype>

namespace orv {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

HelpTarget resolve_help_target(std::string_view target, const std::filesystem::path& base) {
    if (starts_with_ignoring_case(target, "https://") || starts_with_ignoring_case(target, "http://")) {
        const QString address = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
        return HelpTarget{QUrl(address), std::string(target)};
    }
    const QString text = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
    std::filesystem::path file(text.toStdU16String());
    if (file.is_relative()) file = base / file;
    file = std::filesystem::weakly_canonical(std::filesystem::absolute(file));
    const QString resolved = QString::fromStdU16String(file.u16string());
    std::error_code error;
    // The error-code form makes a failing check count as a missing file instead of throwing
    // filesystem_error.
    if (!std::filesystem::is_regular_file(file, error))
        throw HelpFileMissing("Die lokale Hilfedatei wurde nicht gefunden:\n" + resolved.toStdString());
    return HelpTarget{QUrl::fromLocalFile(resolved), resolved.toStdString()};
}

}  // namespace orv
