/*
 * Picks the model file in a folder: the exact expected name when it is a regular file, else the
 * first matching regular file in the order of the lower-cased names, else the expected path
 * unchanged. Matching ignores case, hyphens and underscores.
 */
#include "model/model_location.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace orv {
namespace fs = std::filesystem;

namespace {

// Lower case as Windows compares file names, for any script.
QString lower_name(const fs::path& name) { return QString::fromStdU16String(name.u16string()).toLower(); }

// For example RealESR_General-x4v3.ONNX is lowered and stripped to realesrgeneralx4v3.onnx, which
// matches.
bool looks_like_the_model(const fs::path& name) {
    QString normal = lower_name(name);
    normal.remove(QLatin1Char('-'));
    normal.remove(QLatin1Char('_'));
    return normal.endsWith(QLatin1String(".onnx")) && normal.contains(QLatin1String("realesr")) &&
           normal.contains(QLatin1String("x4v3"));
}

}  // namespace

fs::path orv_ai_directory(const fs::path& appdata) { return appdata / "Talvenor" / "AI-Bibliothek"; }

fs::path orv_ai_path(const fs::path& ai_directory) { return ai_directory / ORV_AI_FILE; }

fs::path _resolve_sharpen_model_path(const fs::path& ai_directory) {
    const fs::path exact = orv_ai_path(ai_directory);
    try {
        std::error_code ec;
        // The error_code form reports a failure as false instead of throwing; directory_iterator
        // below does throw, and that lands in the catch.
        if (fs::is_regular_file(exact, ec)) return exact;
        std::vector<std::pair<QString, fs::path>> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(ai_directory))
            entries.emplace_back(lower_name(entry.path().filename()), entry.path());
        // Sorting makes the choice independent of the order in which the file system lists the
        // entries.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [lowered, path] : entries)
            if (looks_like_the_model(path.filename()) && fs::is_regular_file(path, ec)) return path;
    } catch (...) {
        // A missing or unreadable folder: the caller reports the expected path as missing.
    }
    return exact;
}

}  // namespace orv
