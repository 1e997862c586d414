// Fetching a model file over HTTP or HTTPS into memory, for install_model_bytes. Redirects are
// followed (release hosts redirect to their storage) but never from HTTPS to plain HTTP; the
// answer must be 200, the data as long as the server announced, and no larger than
// MAX_MODEL_DOWNLOAD_BYTES. A transfer that stalls for TRANSFER_STALL_SECONDS is given up.
//
// Uses Qt Network: a QCoreApplication must exist. Blocks the calling thread, which runs its own
// event loop meanwhile, so call it from a worker (or from a program without a window). Failures
// throw ModelDownloadError with one line; nothing is written anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

class ModelDownloadError : public std::runtime_error {
public:
    // network_error: the QNetworkReply::NetworkError of a transfer that the network failed (its
    // words in the message come in the language of Qt's translation), else 0.
    explicit ModelDownloadError(const std::string& message, int network_error = 0)
        : std::runtime_error(message), network_error_(network_error) {}
    int network_error() const { return network_error_; }

private:
    int network_error_;
};

// The authors' own release of the network, as PyTorch weights.
inline constexpr const char* MODEL_RELEASE_URL =
    "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/realesr-general-x4v3.pth";

inline constexpr std::int64_t MAX_MODEL_DOWNLOAD_BYTES = std::int64_t(256) << 20;
inline constexpr int TRANSFER_STALL_SECONDS = 30;

// True for an http:// or https:// address (any letter case), which names a download rather than
// a file.
bool is_download_address(const std::string& text);

// received so far and the announced total (-1 while not known); called on the calling thread.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// The body of url. cancel is looked at several times a second; once it is set the transfer is
// dropped and ModelDownloadError("the download was cancelled") thrown.
std::vector<std::uint8_t> download_model(const std::string& url, const DownloadProgress& progress,
                                         const std::atomic<bool>& cancel);

}  // namespace orv
