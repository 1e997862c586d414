/*
 * Fetches a model file over HTTP or HTTPS into memory and blocks the calling thread in its own
 * QEventLoop until the reply finishes. Handlers on the reply refuse an announced or received size
 * above MAX_MODEL_DOWNLOAD_BYTES, keep body bytes only from 200 answers and report progress. A
 * timer looks at the cancel flag every CANCEL_LOOK_MS. After the loop, cancellation, refusal,
 * network failure, a non-200 status, a short transfer and an empty body are turned into
 * ModelDownloadError, in that order.
 */
#include "engine/model_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace orv {

namespace {

constexpr int MAX_REDIRECTS = 10;
constexpr int CANCEL_LOOK_MS = 100;

// Rounds to the nearest MiB: adding half a MiB before the shift makes 1572864 bytes (1.5 MiB) read
// "2 MB".
std::string mb(std::int64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MB"; }

}  // namespace

bool is_download_address(const std::string& text) {
    std::string start = text.substr(0, 8);
    std::transform(start.begin(), start.end(), start.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

std::vector<std::uint8_t> download_model(const std::string& url, const DownloadProgress& progress,
                                         const std::atomic<bool>& cancel) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https"))
        throw ModelDownloadError("\"" + url + "\" is not an http:// or https:// address");

    QNetworkAccessManager network;
    QNetworkRequest request(address);
    // Redirects are followed, but never from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    request.setTransferTimeout(TRANSFER_STALL_SECONDS * 1000);
    // Declared after network, so the reply is destroyed before its manager.
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    std::vector<std::uint8_t> body;
    std::string refusal;  // why the transfer was dropped by us, not by the network
    QEventLoop loop;
    // Only the first reason is kept. Aborting makes the reply emit finished, which ends the loop.
    const auto drop = [&](const std::string& why) {
        if (refusal.empty()) refusal = why;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses as soon as the headers announce too much, before any body arrives.
        if (length.isValid() && length.toLongLong() > MAX_MODEL_DOWNLOAD_BYTES)
            drop("the file is " + mb(length.toLongLong()) + ", more than a model can be (" + mb(MAX_MODEL_DOWNLOAD_BYTES) + ")");
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) return;  // a redirect's or an error page's body is not the file
        const QByteArray data = reply->readAll();
        // Counts the bytes actually received, since the length may be missing or wrong.
        if (std::int64_t(body.size()) + data.size() > MAX_MODEL_DOWNLOAD_BYTES)
            return drop("the file is larger than a model can be (" + mb(MAX_MODEL_DOWNLOAD_BYTES) + ")");
        body.insert(body.end(), data.begin(), data.end());
        if (progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress(std::int64_t(body.size()), length.isValid() ? length.toLongLong() : -1);
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancel.load()) drop("the download was cancelled");
    });
    watch.start(CANCEL_LOOK_MS);
    // A reply that finished already has emitted finished, so exec would never return.
    if (!reply->isFinished()) loop.exec();
    watch.stop();

    // Checked first, so the abort that cancellation causes is not reported as a network error.
    if (cancel.load()) throw ModelDownloadError("the download was cancelled");
    if (!refusal.empty()) throw ModelDownloadError("cannot download " + url + ": " + refusal);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came at all, such as a failed connection or a timeout.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw ModelDownloadError("cannot download " + url + ": " + reply->errorString().toStdString(), reply->error());
    if (status != 200) {
        const std::string reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        throw ModelDownloadError("cannot download " + url + ": the server answered " + std::to_string(status) +
                                 (reason.empty() ? "" : " " + reason));
    }
    // Takes bytes still buffered when finished was emitted.
    const QByteArray rest = reply->readAll();
    body.insert(body.end(), rest.begin(), rest.end());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Catches a transfer cut short: with 1000 bytes announced and 600 received, it throws "after
    // 600 of 1000 bytes".
    if (length.isValid() && std::int64_t(body.size()) != length.toLongLong())
        throw ModelDownloadError("cannot download " + url + ": the transfer ended after " + std::to_string(body.size()) +
                                 " of " + std::to_string(length.toLongLong()) + " bytes");
    // Catches network errors on an answer whose status was 200.
    if (reply->error() != QNetworkReply::NoError)
        throw ModelDownloadError("cannot download " + url + ": " + reply->errorString().toStdString(), reply->error());
    if (body.empty()) throw ModelDownloadError("cannot download " + url + ": the server sent an empty file");
    return body;
}

}  // namespace orv
