// Downloads from a web server on 127.0.0.1 that the test runs (tests/support/model_server.h):
// what arrives, what is refused and why, how much of a refused answer reaches the receiver, and
// how addresses are shown in messages.
#include "engine/model_download.h"

#ifndef _WIN32
#include "tests/support/model_server.h"
#endif

#include <gtest/gtest.h>

#include <stdexcept>

namespace orv {
namespace {
using namespace std::chrono_literals;

TEST(ShownAddress, LeavesOutThePasswordAndWritesControlCharactersAsEscapes) {
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"http://user:secret@host/model.pth", "http://user@host/model.pth"},
        {"HTTPS://user:p@ss:word@host:8080/a?b=c#d", "HTTPS://user@host:8080/a?b=c#d"},
        {"http://:secret@host/", "http://@host/"},
        {"http://user@host/", "http://user@host/"},
        {"http://host:8080/a@b:c", "http://host:8080/a@b:c"},  // an '@' in the path is no user part
        {"http://host/a?who=x:y@z", "http://host/a?who=x:y@z"},
        {"http://host/a\r\nb\x1b[2J", "http://host/a%0D%0Ab%1B[2J"},
        {"http://us\ner:secret@host/", "http://us%0Aer@host/"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_address(c.address), c.shown) << c.address;
}

#ifndef _WIN32  // the test server
// A file of a few hundred kB, so that it comes in several pieces.
std::string model_file() {
    std::string file(300000, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7919 >> 5);
    return file;
}

struct Download {
    std::string body;                 // what reached the receiver
    std::int64_t last_progress = -1;  // received, as the last progress call said
    std::string error;                // ModelDownloadError's message; empty: none
};

Download download(const std::string& url, const DownloadLimits& limits = {}) {
    Download out;
    const std::atomic<bool> cancel{false};
    try {
        download_model(
            url, [&](const char* data, std::size_t size) { out.body.append(data, size); },
            [&](std::int64_t received, std::int64_t) { out.last_progress = received; }, cancel, limits);
    } catch (const ModelDownloadError& e) {
        out.error = e.what();
    }
    return out;
}

TEST(ModelDownload, TheWholeFileArrivesDirectlyOrThroughARedirect) {
    const std::string file = model_file();
    test::ModelServer server(file);
    for (const char* path : {"/good", "/moved"}) {
        SCOPED_TRACE(path);
        const Download got = download(server.address(path));
        EXPECT_EQ(got.error, "");
        EXPECT_TRUE(got.body == file);
        EXPECT_EQ(got.last_progress, std::int64_t(file.size()));
    }
}

TEST(ModelDownload, RefusedAnswersEndInOneLineAndOnlyA200BodyReachesTheReceiver) {
    const std::string file = model_file();
    test::ModelServer server(file);
    DownloadLimits one_mb;
    one_mb.max_bytes = 1 << 20;
    // A trickle brings a byte every 50 ms, far less than the minimum however slow the machine.
    DownloadLimits short_window;
    short_window.stall_window = 600ms;
    short_window.stall_minimum_bytes = 4096;
    const struct {
        const char* path;
        DownloadLimits limits;
        const char* says;
    } cases[] = {
        {"/missing", {}, "the server answered 404 Not Found"},
        {"/endless-302", one_mb, "the server answered 302 Found"},
        {"/endless-404", one_mb, "the server answered 404 Not Found"},
        {"/endless-500", one_mb, "the server answered 500 Internal Server Error"},
        {"/endless", one_mb, "the file is larger than a model can be (1 MB)"},
        {"/trickle", short_window, "the transfer stalled: less than 4 kB arrived in 0.6 seconds"},
        {"/cut", {}, "the transfer ended after 150000 of 300000 bytes"},
        {"/gzip", {}, "the server sent the file compressed (gzip) though it was asked not to"},
        {"/loop", {}, "the server sent it on more than 10 times"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Download got = download(server.address(c.path), c.limits);
        EXPECT_EQ(got.error, "cannot download " + server.address(c.path) + ": " + c.says);
        EXPECT_LE(got.body.size(), std::size_t(c.limits.max_bytes));
        if (std::string(c.says).starts_with("the server answered")) {
            EXPECT_EQ(got.body, "");  // an error page is never read
        }
    }
}

TEST(ModelDownload, AFailingReceiverOrACancelEndsAnEndlessTransfer) {
    test::ModelServer server(model_file());
    const std::atomic<bool> no_cancel{false};
    EXPECT_THROW(download_model(
                     server.address("/endless"),
                     [](const char*, std::size_t) { throw std::runtime_error("No space left on device"); }, {},
                     no_cancel),
                 std::runtime_error);
    std::atomic<bool> cancel{false};
    std::size_t received = 0;
    try {
        download_model(
            server.address("/endless"),
            [&](const char*, std::size_t size) {
                received += size;
                cancel = true;  // as Ctrl+C or the window's Cancel would, while the body comes
            },
            {}, cancel);
        ADD_FAILURE() << "no error";
    } catch (const ModelDownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "the download was cancelled");
    }
    EXPECT_LT(received, std::size_t(MAX_MODEL_DOWNLOAD_BYTES));
}

TEST(ModelDownload, MessagesNeverShowThePassword) {
    const std::string file = model_file();
    test::ModelServer server(file);
    const std::string address = server.address("/missing");
    const std::string with_password = "http://user:secret@" + address.substr(std::string("http://").size());
    const std::string shown = "http://user@" + address.substr(std::string("http://").size());
    EXPECT_EQ(download(with_password).error, "cannot download " + shown + ": the server answered 404 Not Found");
    // Qt's own reasons too: nothing listens on port 1.
    const Download refused = download("http://user:secret@127.0.0.1:1/model.pth");
    EXPECT_TRUE(refused.error.starts_with("cannot download http://user@127.0.0.1:1/model.pth: ")) << refused.error;
    EXPECT_EQ(refused.error.find("secret"), std::string::npos) << refused.error;
    const Download unusable = download("http://user:secret@127.0.0.1:1/a\r\nb");
    EXPECT_EQ(unusable.error.find("secret"), std::string::npos) << unusable.error;
    EXPECT_EQ(unusable.error.find('\n'), std::string::npos) << unusable.error;
}
#endif

}  // namespace
}  // namespace orv
