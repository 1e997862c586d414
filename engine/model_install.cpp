#include "engine/model_install.h"

#include "core/paths.h"
#include "core/safe_files.h"
#include "engine/model_check.h"
#include "engine/model_import.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>
#ifdef _WIN32
#include <io.h>
#define fdopen _fdopen
#endif

namespace orv {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t PIECE_BYTES = 1 << 20;

[[noreturn]] void refuse(const std::string& source_name, const std::string& reason) {
    throw ModelInstallError("cannot use " + source_name + " as the model: " + reason + "; nothing was changed");
}

bool has_weights_extension(const fs::path& name) {
    std::string extension = path_to_utf8(name.extension());
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".pth";
}

[[noreturn]] void cancelled() { throw ModelInstallError("the install was cancelled; nothing was changed"); }

// The folders of target that do not exist yet, outermost first.
std::vector<fs::path> missing_folders(const fs::path& target) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path folder = target.parent_path(); !folder.empty() && !fs::exists(folder, ec);
         folder = folder.parent_path()) {
        missing.insert(missing.begin(), folder);
        if (folder == folder.parent_path()) break;
    }
    return missing;
}

// The runtime names the file it loaded, which is the hidden temporary one: the user knows the source.
std::string with_source_name(std::string reason, const fs::path& temporary, const std::string& source_name) {
    const std::string hidden = path_to_utf8(temporary);
    for (std::size_t at; !hidden.empty() && (at = reason.find(hidden)) != std::string::npos;)
        reason.replace(at, hidden.size(), source_name);
    return reason;
}

// Writes the model through write into target, checks the complete file and puts it in place.
// Folders made for it are removed again when it fails.
template <class Write>
void install(const std::string& source_name, const fs::path& target, const std::atomic<bool>* cancel, Write write) {
    const std::vector<fs::path> made = missing_folders(target);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw ModelInstallError("cannot create " + path_to_utf8(target.parent_path()) + ": " + ec.message());
    remove_abandoned_temporaries(target.parent_path());
    try {
        AtomicFile out(target);
        write(out);
        out.commit([&](const fs::path& complete) {
            try {
                check_upscale_model(complete);
            } catch (const ModelCheckError& e) {
                refuse(source_name, with_source_name(e.what(), complete, source_name));
            }
            if (cancel && cancel->load()) cancelled();  // the last moment at which nothing has changed
        });
    } catch (...) {
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) fs::remove(*folder, ec);  // only if empty
        try {
            throw;
        } catch (const FileError& e) {
            throw ModelInstallError("cannot install the model: " + std::string(e.what()) + "; nothing was changed");
        }
    }
}

std::vector<std::uint8_t> onnx_from_weights(std::span<const std::uint8_t> bytes, const std::string& source_name) {
    try {
        return onnx_model_from_pytorch_weights(bytes);
    } catch (const ModelImportError& e) {
        refuse(source_name, e.what());
    }
}

void install_onnx_bytes(std::span<const std::uint8_t> onnx, const std::string& source_name, const fs::path& target,
                        const std::atomic<bool>* cancel) {
    install(source_name, target, cancel, [&](AtomicFile& out) {
        out.write(reinterpret_cast<const char*>(onnx.data()), onnx.size());
    });
}

}  // namespace

void install_model_file(const fs::path& source, const fs::path& target, const std::atomic<bool>* cancel) {
    const std::string name = path_to_utf8(source);
    if (same_file(source, target)) return;  // in place already
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(nullptr, std::fclose);
    try {
        const int fd = open_regular_file_for_reading(source);
        in.reset(fdopen(fd, "rb"));
        if (!in) throw FileError(name + ": cannot be read");
    } catch (const FileError& e) {
        throw ModelInstallError("cannot read " + std::string(e.what()));
    }
    std::vector<std::uint8_t> piece(PIECE_BYTES);
    const auto read_piece = [&]() -> std::size_t {
        if (cancel && cancel->load()) cancelled();
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), in.get());
        if (std::ferror(in.get())) throw ModelInstallError("cannot read " + name + ": reading failed");
        return got;
    };
    std::size_t first = read_piece();
    if (looks_like_pytorch_weights({piece.data(), first})) {
        // Weight files are small; the whole file is read (up to the cap) and converted in memory.
        std::vector<std::uint8_t> weights(piece.begin(), piece.begin() + std::ptrdiff_t(first));
        for (std::size_t got; (got = read_piece()) > 0;) {
            if (weights.size() + got > MAX_PYTORCH_WEIGHTS_BYTES)
                refuse(name, "the weight file is larger than " + std::to_string(MAX_PYTORCH_WEIGHTS_BYTES >> 20) + " MB");
            weights.insert(weights.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got));
        }
        install_onnx_bytes(onnx_from_weights(weights, name), name, target, cancel);
        return;
    }
    if (has_weights_extension(source))
        refuse(name, "it is named like a PyTorch weight file (.pth) but is not one");
    install(name, target, cancel, [&](AtomicFile& out) {
        std::uintmax_t total = 0;
        for (std::size_t got = first; got > 0; got = read_piece()) {
            total += got;
            if (total > MAX_MODEL_FILE_BYTES)
                refuse(name, "the file is larger than " + std::to_string(MAX_MODEL_FILE_BYTES >> 30) + " GB");
            out.write(reinterpret_cast<const char*>(piece.data()), got);
        }
    });
}

void install_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source_name, const fs::path& target,
                         const std::atomic<bool>* cancel) {
    if (looks_like_pytorch_weights(bytes)) {
        if (bytes.size() > MAX_PYTORCH_WEIGHTS_BYTES)
            refuse(source_name, "the weight file is larger than " + std::to_string(MAX_PYTORCH_WEIGHTS_BYTES >> 20) + " MB");
        install_onnx_bytes(onnx_from_weights(bytes, source_name), source_name, target, cancel);
    } else {
        if (has_weights_extension(fs::path(std::u8string(source_name.begin(), source_name.end()))))
            refuse(source_name, "it is named like a PyTorch weight file (.pth) but is not one");
        install_onnx_bytes(bytes, source_name, target, cancel);
    }
}

}  // namespace orv
