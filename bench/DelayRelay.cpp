/*
 * Relays TCP connections while adding a fixed latency. One thread accepts clients, opens a
 * matching connection to the server for each, and starts a reader and a writer per direction. The
 * reader stamps each chunk with its due time and queues it; the writer sleeps until then and sends
 * it. The two share the queue and its ended flag under the direction's mutex. Shutdown raises
 * stop_, joins the accepting thread, then wakes and joins the rest.
 */
#include "bench/DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bench {
namespace {

constexpr int kPollMs = 50;  // how soon a thread notices the relay stopping

// Without this, small writes could be held back by Nagle's algorithm, adding to the chosen delay.
void NoDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Links are destroyed after the relay's destructor body has joined the threads, so no thread still
// uses these descriptors.
DelayRelay::Link::~Link() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
}

DelayRelay::DelayRelay(std::string host, int port, std::chrono::microseconds delay)
    : host_(std::move(host)), upstreamPort_(port), delay_(delay) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("the relay cannot listen on the loopback");
    }
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { Accept(); });
}

DelayRelay::~DelayRelay() {
    stop_ = true;
    // After this join no link or thread can be added, so threads_ is walked below without the
    // lock.
    accepting_.join();
    {
        std::lock_guard lock(linksMutex_);
        for (auto& link : links_) {
            for (Direction* direction : {&link->up, &link->down}) {
                std::lock_guard directionLock(direction->mutex);
                // A reader that leaves because of stop_ does not set this, and its writer would
                // wait forever on an empty queue.
                direction->ended = true;
                direction->ready.notify_all();
            }
        }
    }
    for (std::thread& thread : threads_) thread.join();
    close(listener_);
}

void DelayRelay::Accept() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) != 1) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort_));
        inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
        if (link->server < 0 ||
            connect(link->server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            continue;  // the link closes both sockets: the client sees the server absent
        NoDelay(link->client);
        NoDelay(link->server);
        link->up.from = link->down.to = link->client;
        link->up.to = link->down.from = link->server;
        std::lock_guard lock(linksMutex_);
        // Each link lives on the heap, so the references the threads hold survive the vector's
        // growth.
        Link& added = *links_.emplace_back(std::move(link));
        for (Direction* direction : {&added.up, &added.down}) {
            threads_.emplace_back([this, direction] { Read(*direction); });
            threads_.emplace_back([this, direction] { Write(*direction); });
        }
    }
}

void DelayRelay::Read(Direction& direction) {
    std::vector<char> buffer(64 * 1024);
    while (!stop_) {
        pollfd waiting{direction.from, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) != 1) continue;
        const ssize_t got = read(direction.from, buffer.data(), buffer.size());
        std::lock_guard lock(direction.mutex);
        // Zero means the peer closed, a negative value an error; either way the chunks already
        // queued are still sent.
        if (got <= 0) {
            direction.ended = true;
            direction.ready.notify_all();
            return;
        }
        // Due times count from arrival: with a 1 ms delay, chunks arriving at 0 and 0.4 ms leave
        // at 1 and 1.4 ms, so delays overlap rather than add up.
        direction.chunks.push_back({std::chrono::steady_clock::now() + delay_,
                                    std::vector<char>(buffer.begin(), buffer.begin() + got)});
        direction.ready.notify_all();
    }
}

void DelayRelay::Write(Direction& direction) {
    std::unique_lock lock(direction.mutex);
    while (true) {
        direction.ready.wait(lock, [&] { return !direction.chunks.empty() || direction.ended; });
        if (direction.chunks.empty()) {
            // The other side closed: pass the close on once everything has left.
            shutdown(direction.to, SHUT_WR);
            return;
        }
        Chunk chunk = std::move(direction.chunks.front());
        direction.chunks.pop_front();
        // The lock is released while sleeping and sending so that the reader can keep queueing.
        lock.unlock();
        std::this_thread::sleep_until(chunk.due);
        std::size_t sent = 0;
        while (sent < chunk.bytes.size()) {
            // A send may take only part of the chunk, and MSG_NOSIGNAL turns a closed peer into an
            // error instead of a SIGPIPE.
            const ssize_t wrote = send(direction.to, chunk.bytes.data() + sent,
                                       chunk.bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
        lock.lock();
        // During shutdown the remaining chunks are dropped, so the join need not wait for their
        // due times.
        if (stop_ && direction.ended) direction.chunks.clear();
    }
}

}  // namespace bench
