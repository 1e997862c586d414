#include "engine/model_install.h"

#include "core/paths.h"
#include "core/safe_files.h"
#include "engine/model_check.h"
#include "engine/model_import.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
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

// The folders an install creates for target, removed again (those still empty) unless it
// succeeds: a refusal on a fresh machine leaves nothing behind.
class NewFolders {
public:
    explicit NewFolders(const fs::path& target) : made_(missing_folders(target)) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            remove();
            throw ModelInstallError("cannot create " + path_to_utf8(target.parent_path()) + ": " + ec.message());
        }
    }
    ~NewFolders() { remove(); }
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;

    void keep() { made_.clear(); }

private:
    void remove() noexcept {
        std::error_code ec;
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) fs::remove(*folder, ec);  // only if empty
    }

    std::vector<fs::path> made_;
};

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
    NewFolders folders(target);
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
    } catch (const FileError& e) {
        throw ModelInstallError("cannot install the model: " + std::string(e.what()) + "; nothing was changed");
    }
    folders.keep();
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

// The model from the file at source, named source_name in messages; named_as_weights: its name
// claims PyTorch weights, so that anything else is refused.
void install_from_file(const fs::path& source, const std::string& name, bool named_as_weights, const fs::path& target,
                       const std::atomic<bool>* cancel) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(nullptr, std::fclose);
    try {
        const int fd = open_regular_file_for_reading(source);
        in.reset(fdopen(fd, "rb"));
        if (!in) {
            close_file_descriptor(fd);
            throw FileError(name + ": cannot be read");
        }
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
        in.reset();
        const std::vector<std::uint8_t> onnx = onnx_from_weights(weights, name);
        if (cancel && cancel->load()) cancelled();  // before the model is written and tried
        install_onnx_bytes(onnx, name, target, cancel);
        return;
    }
    if (named_as_weights) refuse(name, "it is named like a PyTorch weight file (.pth) but is not one");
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

// Whether the path of address (without its query and fragment) ends in .pth.
bool address_names_weights(const std::string& address) {
    std::string path = address.substr(0, address.find_first_of("?#"));
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    return path.ends_with(".pth");
}

}  // namespace

void install_model_file(const fs::path& source, const fs::path& target, const std::atomic<bool>* cancel) {
    // Whatever becomes of this install, what a killed one left goes now.
    remove_abandoned_temporaries(target.parent_path());
    if (same_file(source, target)) return;  // in place already
    install_from_file(source, path_to_utf8(source), has_weights_extension(source), target, cancel);
}

void install_model_from_address(const std::string& address, const fs::path& target, const DownloadProgress& progress,
                                const std::function<void()>& downloaded, const std::atomic<bool>& cancel,
                                const DownloadLimits& limits) {
    const std::string name = shown_address(address);
    remove_abandoned_temporaries(target.parent_path());
    NewFolders folders(target);
    {
        fs::path scratch_name = target;
        scratch_name.replace_extension(".download");
        std::optional<ScratchFile> file;
        try {
            file.emplace(scratch_name);
            download_model(address, [&](const char* data, std::size_t size) { file->write(data, size); }, progress,
                           cancel, limits);
            file->close();
        } catch (const FileError& e) {
            throw ModelDownloadError("cannot download " + name + ": cannot write in " + std::string(e.what()));
        }
        if (downloaded) downloaded();
        install_from_file(file->path(), name, address_names_weights(address), target, &cancel);
    }
    folders.keep();
}

}  // namespace orv
