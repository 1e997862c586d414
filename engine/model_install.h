// Putting the upscaling model where the programs look for it, from an ONNX file or from its
// authors' PyTorch weight file (converted in memory, see model_import.h), found in a file or
// downloaded from an address. What is installed is exactly what was checked: the bytes are
// written to a temporary file beside the target, the runtime loads and probes that file
// (model_check.h), and only then does it replace the model in place. Temporary files of earlier
// installs (and downloads) that were killed are removed first, whatever becomes of this one.
//
// Every failure throws ModelInstallError (or ModelDownloadError, for the download) with one line,
// and leaves the installed model byte for byte as it was and nothing beside it. ONNX Runtime must
// have been loaded. Any thread; two installs at once leave one of the two models whole.
#pragma once

#include "engine/model_download.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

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

// Downloads the model from address (model_download.h) and installs it as install_model_file
// installs a file: the body is written, as it arrives, to a hidden temporary file beside target,
// installed from there, and removed. An address whose path ends in ".pth" claims PyTorch
// weights. downloaded, when given, is called once the whole file is there, before its checks.
// Messages name the address as shown_address shows it. cancel is looked at as install_model_file
// looks at it, and several times a second during the download.
void install_model_from_address(const std::string& address, const std::filesystem::path& target,
                                const DownloadProgress& progress, const std::function<void()>& downloaded,
                                const std::atomic<bool>& cancel, const DownloadLimits& limits = {});

}  // namespace orv
