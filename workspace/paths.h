// Small path helpers for the editor: conversions between Qt text and file-system paths that keep
// every character on every platform, the home folder and a leading tilde. Pure; any thread.
#pragma once

#include <QString>
#include <filesystem>

namespace orv {

std::filesystem::path qstring_to_path(const QString& text);
QString path_to_qstring(const std::filesystem::path& path);

// The user's home folder.
std::filesystem::path home_directory();

// path with a leading "~" (alone or followed by a separator) replaced by the home folder.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The form two paths are compared in when they cannot be asked whether they are the same file:
// absolute (against the current folder), "." and ".." resolved, and on Windows in lower case
// with backslashes.
std::filesystem::path comparable_path(const std::filesystem::path& path);

}  // namespace orv
