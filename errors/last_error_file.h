// The last-error file: the full text of the latest error that was shown in friendly form, kept
// for support at APPDATA_DIRECTORY/Talvenor/logs/<application name>_last_error.txt. One error at
// a time: every write replaces the whole file. Interface thread only; never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// How much of a message's end the file keeps, in Unicode characters.
inline constexpr std::size_t ORV_LAST_ERROR_CHARACTERS = 6000;

// The running executable's file name without its extension, or "ORV_APP" when it cannot be told.
std::string _orv_app_name();

// The folder of the file: APPDATA_DIRECTORY / "Talvenor" / "logs".
std::filesystem::path _orv_last_error_directory();

// Writes, in UTF-8 with the platform's line ends, the local time ("%Y-%m-%d %H:%M:%S"), the
// application name, context, an empty line and the last ORV_LAST_ERROR_CHARACTERS characters
// of message, creating the folders as needed. The file is replaced in one step, so a reader
// never sees half an error. Gives the file's absolute path, or nothing when writing failed.
std::optional<std::filesystem::path> _orv_write_last_error(std::string_view context, std::string_view message);

}  // namespace orv
