/*
 * Plays the remote end of a transfer inside the test process. The constructor binds a port and
 * starts one thread, which accepts a connection, reads a whole request, records it, answers and
 * closes. Tests fill and inspect the stored bodies from their own thread while that thread runs,
 * so both sides take m_lock around the stored contents and the request list.
 */
#pragma once

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 for the transfer tests: PUT
// stores the body under the path (201), GET answers what is stored there (200) or 404.
// It records every request it read. One request per connection.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QByteArray> headers; // lower-cased "name: value"
        QByteArray body;
    };

    // The address is zeroed, so the port is 0 and the system picks a free one, which getsockname
    // reads back. If a step fails, m_port stays 0 and no thread starts; check isListening() before
    // using url().
    LoopbackHttpServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the polling, the join waits for the thread, and only then
    // is the socket it polls closed.
    ~LoopbackHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool isListening() const { return m_port != 0; }
    QByteArray url(const QByteArray& path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    void setContent(const QByteArray& path, const QByteArray& content)
    {
        std::lock_guard locker(m_lock);
        m_contents.insert(path, content);
    }
    // An unknown path gives an empty array, just like a stored empty body.
    QByteArray content(const QByteArray& path) const
    {
        std::lock_guard locker(m_lock);
        return m_contents.value(path);
    }
    QList<Request> requests() const
    {
        std::lock_guard locker(m_lock);
        return m_requests;
    }

private:
    // Waits in steps of 20 ms so that a set m_stop is noticed even when nobody connects or a
    // client goes quiet. False therefore means shutdown, not a timeout.
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Reads until the headers and the announced body are in. For PUT /a HTTP/1.1 with
    // Content-Length: 5 as the only header, the blank line is found at end = 34, so the loop runs
    // until 34 + 4 + 5 = 43 bytes have arrived. Without a Content-Length the body is empty.
    bool readRequest(int fd, Request* request)
    {
        QByteArray data;
        qsizetype end = -1;
        qsizetype length = 0;
        char buffer[65536];
        while (end < 0 || data.size() < end + 4 + length) {
            if (!readable(fd))
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            data.append(buffer, n);
            if (end < 0 && (end = data.indexOf("\r\n\r\n")) >= 0) {
                const QList<QByteArray> lines = data.left(end).split('\n');
                const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
                request->method = start.value(0);
                request->path = start.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed().toLower();
                    request->headers << line;
                    if (line.startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                    // Such a client may hold its body back until it gets this interim answer,
                    // while the loop is waiting for that body.
                    if (line.startsWith("expect:") && line.contains("100-continue"))
                        send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                }
            }
        }
        request->body = data.mid(end + 4, length);
        return true;
    }

    // MSG_NOSIGNAL keeps a client that has already closed from ending the test process with
    // SIGPIPE.
    static void send(int fd, const QByteArray& data)
    {
        (void)!::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
    }

    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listener))
                return;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Request request;
            if (readRequest(fd, &request)) {
                QByteArray status = "404 Not Found";
                QByteArray body = "no such one-time URL";
                {
                    // The request is recorded before the answer goes out, so a client that has its
                    // answer finds the request in requests(). The lock ends before the send, so a
                    // slow client does not hold up the accessors.
                    std::lock_guard locker(m_lock);
                    m_requests << request;
                    if (request.method == "PUT") {
                        m_contents.insert(request.path, request.body);
                        status = "201 Created";
                        body.clear();
                    } else if (request.method == "GET" && m_contents.contains(request.path)) {
                        status = "200 OK";
                        body = m_contents.value(request.path);
                    }
                }
                send(fd, "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
            ::close(fd);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    // Set by the destroying thread and read by the server thread without m_lock, hence atomic.
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    QHash<QByteArray, QByteArray> m_contents;
    QList<Request> m_requests;
    std::thread m_thread;
};
