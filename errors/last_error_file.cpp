/*
 * Keeps the full text of the latest friendly-shown error on disk for support.
 * _orv_write_last_error names the file after _orv_app_name, builds a header of time, name and
 * context above the message's tail, converts line ends for the platform and hands the bytes to
 * write_replacing, which swaps them in through a .partial file. Every failure inside ends as an
 * empty result, not an exception.
 */
#include "errors/last_error_file.h"

#include "core/program_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <fstream>

namespace orv {
namespace fs = std::filesystem;

namespace {

// Asks Qt for the executable's path only once an application object exists; otherwise, or when
// that name is empty, reads the /proc/self/exe link outside Windows. Empty when both give nothing.
std::string executable_stem() {
    if (QCoreApplication::instance()) {
        const QString stem = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!stem.isEmpty()) return stem.toStdString();
    }
#ifndef _WIN32
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.stem().empty()) return exe.stem().string();
#endif
    return {};
}

// The last count Unicode characters of text (invalid UTF-8 read as replacement characters).
std::string last_characters(std::string_view text, std::size_t count) {
    // Counts in code points by going through UCS-4: with count 6000 and a 10-character text, keep
    // is 10 and mid(0) returns all of it.
    const QList<uint> characters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    const qsizetype keep = std::min<qsizetype>(characters.size(), static_cast<qsizetype>(count));
    const QList<uint> tail = characters.mid(characters.size() - keep);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size()).toStdString();
}

std::string with_platform_line_ends(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        // On Windows "a\nb" becomes "a\r\nb".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

bool write_replacing(const fs::path& file, const std::string& bytes) {
    fs::path partial = file;
    // The bytes go to file.partial first and are then renamed over file, so the file holds either
    // the old or the new error.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Flushing before the check makes a failed disk write show in the stream's state.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(partial, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) fs::remove(partial, ec);
    return !ec;
}

}  // namespace

std::string _orv_app_name() {
    try {
        const std::string stem = executable_stem();
        if (!stem.empty()) return stem;
    } catch (...) {
        // The executable's path could not be read or converted: the fixed name below.
    }
    return "ORV_APP";
}

fs::path _orv_last_error_directory() { return APPDATA_DIRECTORY / "Talvenor" / "logs"; }

std::optional<fs::path> _orv_write_last_error(std::string_view context, std::string_view message) {
    try {
        const std::string app_name = _orv_app_name();
        const fs::path folder = fs::absolute(_orv_last_error_directory());
        fs::create_directories(folder);
        const fs::path file = folder / (app_name + "_last_error.txt");

        std::string content = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        // Passing the byte count as the character count keeps all of context, only decoding it as
        // UTF-8.
        content.append("\n").append(app_name).append("\n").append(last_characters(context, context.size()));
        content.append("\n\n");
        content.append(last_characters(message, ORV_LAST_ERROR_CHARACTERS)).append("\n");
        if (!write_replacing(file, with_platform_line_ends(std::move(content)))) return std::nullopt;
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace orv
