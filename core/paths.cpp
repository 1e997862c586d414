/*
 * Converts between QString and filesystem paths through UTF-16, and answers path questions: tilde
 * expansion, a normalised comparable form, and whether two paths name one file.
 */
#include "core/paths.h"

#include "core/folders.h"

namespace orv {
namespace fs = std::filesystem;

fs::path qstring_to_path(const QString& text) { return fs::path(text.toStdU16String()); }

QString path_to_qstring(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }


fs::path expand_user(const fs::path& path) {
    const QString text = path_to_qstring(path);
    if (text == "~") return home_directory();
    // Only a bare tilde or one before a separator expands; "~user/x" is returned unchanged.
    if (text.startsWith("~/") || text.startsWith("~\\")) return home_directory() / qstring_to_path(text.mid(2));
    return path;
}

fs::path comparable_path(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
#ifdef _WIN32
    QString text = path_to_qstring(normal).toLower();
    text.replace('/', '\\');
    normal = qstring_to_path(text);
#endif
    return normal;
}

bool same_file(const fs::path& a, const fs::path& b) {
    try {
        std::error_code ec;
        // equivalent throws on error; the catch turns that into false.
        if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b);
        return comparable_path(a) == comparable_path(b);
    } catch (...) {  // a path the system cannot resolve names no file we know
        return false;
    }
}

std::string path_to_utf8(const fs::path& path) {
    // The char8_t text is copied byte for byte into std::string, still UTF-8.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace orv
