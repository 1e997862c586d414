// Where the super-resolution model is looked for: <appdata>/Talvenor/AI-Bibliothek. The program
// only reads the model; it never writes or moves it. Pure apart from reading the folder; any
// thread.
#pragma once

#include <filesystem>

namespace orv {

inline constexpr const char* ORV_AI_FILE = "realesr-general-x4v3.onnx";

// ORV_AI_DIR for a roaming application-data folder: <appdata>/Talvenor/AI-Bibliothek.
std::filesystem::path orv_ai_directory(const std::filesystem::path& appdata);

// ORV_AI_PATH: ORV_AI_FILE inside ai_directory.
std::filesystem::path orv_ai_path(const std::filesystem::path& ai_directory);

// The model file to use: ORV_AI_PATH when it is a regular file; otherwise the first regular file
// of the folder, in the order of the lower-cased names, whose name lower-cased and without "-"
// and "_" ends with ".onnx" and contains "realesr" and "x4v3"; otherwise (also when the folder
// cannot be read) ORV_AI_PATH itself, existing or not. Never throws.
std::filesystem::path _resolve_sharpen_model_path(const std::filesystem::path& ai_directory);

}  // namespace orv
