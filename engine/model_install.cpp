#include "engine/model_install.h"

#include "core/paths.h"
#include "core/safe_files.h"
#include "engine/model_check.h"
#include "engine/model_import.h"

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

// Writes the model through write into target, checks the complete file and puts it in place.
template <class Write>
void install(const std::string& source_name, const fs::path& target, Write write) {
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
                refuse(source_name, e.what());
            }
        });
    } catch (const FileError& e) {
        throw ModelInstallError("cannot install the model: " + std::string(e.what()) + "; nothing was changed");
    }
}

std::vector<std::uint8_t> onnx_from_weights(std::span<const std::uint8_t> bytes, const std::string& source_name) {
    try {
        return onnx_model_from_pytorch_weights(bytes);
    } catch (const ModelImportError& e) {
        refuse(source_name, e.what());
    }
}

void install_onnx_bytes(std::span<const std::uint8_t> onnx, const std::string& source_name, const fs::path& target) {
    install(source_name, target, [&](AtomicFile& out) {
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
        if (cancel && cancel->load()) throw ModelInstallError("the install was cancelled; nothing was changed");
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
        install_onnx_bytes(onnx_from_weights(weights, name), name, target);
        return;
    }
    install(name, target, [&](AtomicFile& out) {
        std::uintmax_t total = 0;
        for (std::size_t got = first; got > 0; got = read_piece()) {
            total += got;
            if (total > MAX_MODEL_FILE_BYTES)
                refuse(name, "the file is larger than " + std::to_string(MAX_MODEL_FILE_BYTES >> 30) + " GB");
            out.write(reinterpret_cast<const char*>(piece.data()), got);
        }
    });
}

void install_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source_name, const fs::path& target) {
    if (looks_like_pytorch_weights(bytes)) {
        if (bytes.size() > MAX_PYTORCH_WEIGHTS_BYTES)
            refuse(source_name, "the weight file is larger than " + std::to_string(MAX_PYTORCH_WEIGHTS_BYTES >> 20) + " MB");
        install_onnx_bytes(onnx_from_weights(bytes, source_name), source_name, target);
    } else {
        install_onnx_bytes(bytes, source_name, target);
    }
}

}  // namespace orv
