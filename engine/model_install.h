// Putting the upscaling model where the programs look for it, from an ONNX file or from its
// authors' PyTorch weight file (converted in memory, see model_import.h). What is installed is
// exactly what was checked: the bytes are written to a temporary file beside the target, the
// runtime loads and probes that file (model_check.h), and only then does it replace the model in
// place. Temporary files of earlier installs that were killed are removed first.
//
// Every failure throws ModelInstallError with one line, and leaves the installed model byte for
// byte as it was and nothing beside it. ONNX Runtime must have been loaded. Any thread; two
// installs at once leave one of the two models whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace orv {

class ModelInstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ONNX files larger than this are refused: the published network is about 5 MB, and the
// runtime needs several times a model's size in memory to load it.
inline constexpr std::uintmax_t MAX_MODEL_FILE_BYTES = std::uintmax_t(2) << 30;

// Installs the model from source, an ONNX file (copied in pieces) or a PyTorch weight file
// (recognised by its content; a file named .pth that is not one is refused). target is the
// model's path (orv_ai_path); its folders are created, and removed again when the install fails.
// cancel, when given, is checked between pieces and once more just before the checked model
// replaces the installed one: a cancelled install throws ModelInstallError.
void install_model_file(const std::filesystem::path& source, const std::filesystem::path& target,
                        const std::atomic<bool>* cancel = nullptr);

// The same for a file already in memory (a download); source_name names it in messages (a URL's
// ending ".pth" is taken as the claim that it holds PyTorch weights). cancel is looked at once
// more just before the checked model replaces the installed one.
void install_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source_name,
                         const std::filesystem::path& target, const std::atomic<bool>* cancel = nullptr);

}  // namespace orv
