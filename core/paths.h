// Small path helpers: conversions between Qt text and file-system paths that keep
// every character on every platform, and a leading tilde (the home folder of core/folders.h).
// Pure; any thread.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace orv {

std::filesystem::path qstring_to_path(const QString& text);
QString path_to_qstring(const std::filesystem::path& path);

// path with a leading "~" (alone or followed by a separator) replaced by the home folder.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The form two paths are compared in when they cannot be asked whether they are the same file:
// absolute (against the current folder), "." and ".." resolved, and on Windows in lower case
// with backslashes.
std::filesystem::path comparable_path(const std::filesystem::path& path);

// Whether a and b name the same file: when both exist, the file system's answer (so another
// spelling, a relative path, a link or a hard link is recognised); otherwise their comparable
// paths. Any error gives false.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The path as UTF-8 text, for messages; every character kept on every platform.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace orv
