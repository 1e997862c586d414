// A web server on 127.0.0.1 for the model downloads' tests, serving one file, one connection at
// a time, each path with one behaviour: /good the file; /moved a redirect to /good; /cut the
// announced length but only half the file, then the connection closes; /stall half the file, then
// nothing until the client gives up (or the server goes); /trickle the file a byte at a time, one
// every 50 ms; /endless, /endless-302 (without a place to go on to), /endless-404 and /endless-500
// a body without length or end under that status; /gzip the file marked as compressed; /loop a
// redirect to itself; anything else 404. Endless answers end when the client goes. A path may end
// in ".pth" as a link to a weight file does: /good.pth is /good. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orv::test {

class ModelServer {
public:
    explicit ModelServer(std::string file) : file_(std::move(file)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ModelServer() {
        {
            const std::lock_guard lock(mutex_);
            if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);  // ends a stall
        }
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        for (int connection; (connection = ::accept(listener_, nullptr, nullptr)) >= 0; finish(connection)) {
            {
                const std::lock_guard lock(mutex_);
                connection_ = connection;
            }
            std::string request;
            char buffer[4096];
            for (ssize_t got; request.find("\r\n\r\n") == std::string::npos &&
                              (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
                request.append(buffer, std::size_t(got));
            if (request.size() < 5) continue;  // closed without a request
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            if (path.ends_with(".pth")) path.resize(path.size() - 4);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file_.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            if (path == "/good") {
                send(connection, head + file_);
            } else if (path == "/moved") {
                send(connection, "HTTP/1.1 302 Found\r\nLocation: /good\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else if (path == "/cut") {
                send(connection, head + file_.substr(0, file_.size() / 2));
            } else if (path == "/stall") {
                send(connection, head + file_.substr(0, file_.size() / 2));
                while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
                }
            } else if (path == "/trickle") {
                send(connection, head);
                for (std::size_t at = 0; at < file_.size() && send(connection, file_.substr(at, 1)) && !closed(connection, 50); ++at) {
                }
            } else if (path.starts_with("/endless")) {
                const std::string status = path == "/endless"       ? "200 OK"
                                           : path == "/endless-302" ? "302 Found"  // a redirect to nowhere
                                           : path == "/endless-404" ? "404 Not Found"
                                                                    : "500 Internal Server Error";
                const std::string chunk(1 << 16, 'x');
                for (bool open = send(connection, "HTTP/1.1 " + status + "\r\nConnection: close\r\n\r\n"); open;)
                    open = send(connection, chunk);
            } else if (path == "/gzip") {
                send(connection, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(file_.size()) +
                                     "\r\nConnection: close\r\n\r\n" + file_);
            } else if (path == "/loop") {
                send(connection, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else {
                send(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
            }
        }
    }
    void finish(int connection) {
        const std::lock_guard lock(mutex_);
        connection_ = -1;
        ::close(connection);
    }
    // False once the client is gone.
    static bool send(int connection, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t got = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (got <= 0) return false;
            sent += std::size_t(got);
        }
        return true;
    }
    // Waits up to milliseconds for the client to close the connection (it sends nothing more).
    static bool closed(int connection, int milliseconds) {
        pollfd watched{connection, POLLIN, 0};
        return ::poll(&watched, 1, milliseconds) != 0;
    }

    std::string file_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int connection_ = -1;  // the connection being served, -1: none
};

}  // namespace orv::test
