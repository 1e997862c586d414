#include "model/model_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>
#include <exception>
#include <memory>

namespace orv {

namespace {

constexpr int MAX_REDIRECTS = 10;
constexpr int CANCEL_LOOK_MS = 100;
// The stall window is watched in this many steps: a transfer that stops is given up at most one
// step later than a whole window after its last good minute.
constexpr int STALL_STEPS = 12;

// Qt's own notes about a reply's insides, which it prints on standard error while a download
// ends (an error page's end reported twice where the address holds a user name, a read after a
// dropped transfer). They say nothing to the user, whose one line says what happened; every other
// message goes on as before.
QtMessageHandler earlier_handler = nullptr;
void without_reply_internals(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("QNetworkReplyImplPrivate::")) ||
                                 text.startsWith(QLatin1String("QIODevice::read (QNetworkReply"))))
        return;
    if (earlier_handler) earlier_handler(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}
void leave_out_reply_internals() {
    static std::once_flag installed;
    std::call_once(installed, [] { earlier_handler = qInstallMessageHandler(without_reply_internals); });
}

std::string mb(std::int64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MB"; }

// An amount for a message: bytes, kB or MB, whichever reads best.
std::string amount(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < (std::int64_t(1) << 20)) return std::to_string(bytes >> 10) + " kB";
    return mb(bytes);
}

std::string seconds(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(time.count()) / 1000);
    return text;
}

// Control characters (a line break, an escape sequence) as %XX, so that a text stays one line.
std::string without_controls(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string server_answered(const QNetworkReply& reply, int status) {
    const std::string reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    std::string text = "the server answered " + std::to_string(status);
    if (!reason.empty()) text.append(" ").append(without_controls(reason));
    return text;
}

// Qt's own reason, which may quote an address with its password: every address it may quote is
// shown as shown_address shows it.
std::string network_reason(const QNetworkReply& reply, const QUrl& requested) {
    QString text = reply.errorString();
    for (const QUrl& url : {requested, reply.url()})
        for (const QUrl::FormattingOptions format : {QUrl::FormattingOptions(QUrl::PrettyDecoded), QUrl::FormattingOptions(QUrl::FullyEncoded)}) {
            const QString form = url.toString(format);
            if (!form.isEmpty()) text.replace(form, QString::fromStdString(shown_address(form.toStdString())));
        }
    return without_controls(text.toStdString());
}

}  // namespace

bool is_download_address(const std::string& text) {
    std::string start = text.substr(0, 8);
    std::transform(start.begin(), start.end(), start.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

std::string shown_address(const std::string& address) {
    std::string text = address;
    // The user part is what comes before the last '@' of the authority, which runs from "//" to
    // the path, the query or the fragment; its password follows the first ':'.
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(text.find_first_of("/?#\\", start), text.size());
        const std::size_t at = text.substr(start, end - start).rfind('@');
        if (at != std::string::npos) {
            const std::size_t colon = text.find(':', start);
            if (colon < start + at) text.erase(colon, start + at - colon);
        }
    }
    return without_controls(text);
}

void download_model(const std::string& url, const DownloadReceiver& receive, const DownloadProgress& progress,
                    const std::atomic<bool>& cancel, const DownloadLimits& limits) {
    const std::string shown = shown_address(url);
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https"))
        throw ModelDownloadError("\"" + shown + "\" is not an http:// or https:// address");
    const auto failed = [&](const std::string& reason, int network_error = 0) {
        return ModelDownloadError("cannot download " + shown + ": " + reason, network_error);
    };

    leave_out_reply_internals();
    QNetworkAccessManager network;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    // A model is binary and gains little from compression; asked for as it is, it is never
    // unpacked on the way (a small packed answer could unpack to any size).
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    reply->setReadBufferSize(DOWNLOAD_READ_BUFFER_BYTES);  // beyond it, Qt leaves the rest in the network

    std::int64_t received = 0;      // of the body
    std::int64_t arrived = 0;       // every byte that came, for the stall rule
    std::string refusal;            // why the transfer was dropped by us, not by the network
    std::exception_ptr failure;     // what receive or progress threw
    QEventLoop loop;
    // Ends the transfer once the signal being handled is done: Qt does not expect a reply to be
    // aborted from inside its own signals (it would report the end twice). Nothing more is read.
    const auto drop = [&](const std::string& why) {
        if (!refusal.empty()) return;
        refusal = why;
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto status_of = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    const auto length_of = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : std::int64_t(-1);
    };
    // The answer is looked at once its head is there: only a 200 of a model's size is read on.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const int status = status_of();
        if (status == 0) return;
        // Qt follows a redirect (or fails with a reason of its own); one that names no place to
        // go on to is the answer.
        if (is_redirect(status) && reply->hasRawHeader("Location")) return;
        if (status != 200) return drop(server_answered(*reply, status));
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return drop("the server sent the file compressed (" + without_controls(encoding.left(40).toStdString()) +
                        ") though it was asked not to");
        if (length_of() > limits.max_bytes)
            drop("the file is " + mb(length_of()) + ", more than a model can be (" + mb(limits.max_bytes) + ")");
    });
    const auto take = [&] {
        if (!reply->isOpen() || !refusal.empty() || failure) return;  // dropped already
        try {
            const bool body = status_of() == 200;
            while (reply->bytesAvailable() > 0) {
                const QByteArray data = reply->read(DOWNLOAD_READ_BUFFER_BYTES);
                // A redirect's body is not the file, and nothing needs it; an endless one ends at the cap.
                if ((body ? received : arrived) + data.size() > limits.max_bytes)
                    return drop("the file is larger than a model can be (" + mb(limits.max_bytes) + ")");
                arrived += data.size();
                if (!body) continue;
                received += data.size();
                receive(data.constData(), std::size_t(data.size()));
                if (progress) progress(received, length_of());
            }
        } catch (...) {
            failure = std::current_exception();
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        take();  // what came with the end
        loop.quit();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancel.load()) drop("the download was cancelled");
    });
    watch.start(CANCEL_LOOK_MS);
    // What had arrived at each step of the last stall window, the oldest first.
    std::deque<std::int64_t> window{0};
    QTimer stall;
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        window.push_back(arrived);
        if (int(window.size()) <= STALL_STEPS) return;
        if (window.back() - window.front() < limits.stall_minimum_bytes)
            drop("the transfer stalled: less than " + amount(limits.stall_minimum_bytes) + " arrived in " +
                 seconds(limits.stall_window) + " seconds");
        window.pop_front();
    });
    stall.start(std::max<int>(1, int(limits.stall_window.count() / STALL_STEPS)));
    if (!reply->isFinished()) loop.exec();
    watch.stop();
    stall.stop();

    if (cancel.load()) throw ModelDownloadError("the download was cancelled");
    if (failure) std::rethrow_exception(failure);
    if (!refusal.empty()) throw failed(refusal);
    const int status = status_of();
    switch (reply->error()) {
    case QNetworkReply::InsecureRedirectError:
        throw failed("the server sent it on from https:// to an unencrypted http:// address, which is refused");
    case QNetworkReply::TooManyRedirectsError:
        throw failed("the server sent it on more than " + std::to_string(MAX_REDIRECTS) + " times");
    default:
        break;
    }
    if (reply->error() != QNetworkReply::NoError && status == 0) throw failed(network_reason(*reply, address), reply->error());
    if (status != 200) throw failed(server_answered(*reply, status));
    if (length_of() >= 0 && received != length_of())
        throw failed("the transfer ended after " + std::to_string(received) + " of " + std::to_string(length_of()) + " bytes");
    if (reply->error() != QNetworkReply::NoError) throw failed(network_reason(*reply, address), reply->error());
    if (received == 0) throw failed("the server sent an empty file");
}

}  // namespace orv
