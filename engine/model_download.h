// Fetching a model file over HTTP or HTTPS, its body handed on piece by piece as it arrives
// (model_install.h writes it to a temporary file). Redirects are followed (release hosts redirect
// to their storage) but never from HTTPS to plain HTTP; the answer must be 200, uncompressed, as
// long as the server announced, and no larger than DownloadLimits::max_bytes. Memory stays bounded
// whatever the server sends: Qt reads at most DOWNLOAD_READ_BUFFER_BYTES ahead, the body leaves as
// it comes, and an error answer's body is never read. A transfer that brings less than
// DownloadLimits::stall_minimum_bytes in any stall_window (a minute) is given up as stalled, so a
// silent server and a trickle end alike.
//
// Uses Qt Network: a QCoreApplication must exist. Blocks the calling thread, which runs its own
// event loop meanwhile, so call it from a worker (or from a program without a window). Failures
// throw ModelDownloadError with one line, which names the address as shown_address shows it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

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
inline constexpr std::int64_t DOWNLOAD_READ_BUFFER_BYTES = std::int64_t(1) << 20;

// When a download is given up. The published file (5 MB) takes 80 minutes at the least a minute
// must bring; tests shorten the window.
struct DownloadLimits {
    std::int64_t max_bytes = MAX_MODEL_DOWNLOAD_BYTES;
    std::chrono::milliseconds stall_window = std::chrono::minutes(1);
    std::int64_t stall_minimum_bytes = std::int64_t(64) << 10;
};

// True for an http:// or https:// address (any letter case), which names a download rather than
// a file.
bool is_download_address(const std::string& text);

// The address fit for a one-line message: without the password of its user part
// ("http://user@host/..."), and with control characters (a line break, say) written as %XX.
std::string shown_address(const std::string& address);

// received so far and the announced total (-1 while not known); called on the calling thread.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;
// Takes the next piece of the body; whatever it throws ends the transfer and is thrown on.
using DownloadReceiver = std::function<void(const char* data, std::size_t size)>;

// Downloads url, handing its body to receive as it arrives. cancel is looked at several times a
// second; once it is set the transfer is dropped and ModelDownloadError("the download was
// cancelled") thrown. When it throws, receive may have had part of the body.
void download_model(const std::string& url, const DownloadReceiver& receive, const DownloadProgress& progress,
                    const std::atomic<bool>& cancel, const DownloadLimits& limits = {});

}  // namespace orv
