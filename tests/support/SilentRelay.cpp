#include "tests/support/SilentRelay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace testing_support {
namespace {

struct Link {
    int client = -1;
    int server = -1;
};

bool SendAll(int socket, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

SilentRelay::SilentRelay(std::string host, int port, std::size_t bytesBeforeSilence)
    : host_(std::move(host)), upstreamPort_(port), bytesBeforeSilence_(bytesBeforeSilence) {
    Listen();
}

SilentRelay::SilentRelay(std::string host, int port, std::string lastPassed)
    : host_(std::move(host)),
      upstreamPort_(port),
      bytesBeforeSilence_(SIZE_MAX),
      lastPassed_(std::move(lastPassed)) {
    Listen();
}

void SilentRelay::Listen() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "the relay cannot listen on the loopback";
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

SilentRelay::~SilentRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void SilentRelay::Run() {
    std::vector<Link> links;
    std::size_t towardsServer = 0;
    std::string recent;  // the last bytes towards the server, for a text cut between reads
    std::vector<char> buffer(64 * 1024);
    const auto drop = [&](std::size_t i) {
        close(links[i].client);
        close(links[i].server);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (!stop_) {
        std::vector<pollfd> waiting{{listener_, POLLIN, 0}};
        for (const Link& link : links) {
            waiting.push_back({link.client, POLLIN, 0});
            waiting.push_back({link.server, POLLIN, 0});
        }
        if (poll(waiting.data(), waiting.size(), 50) <= 0) continue;
        // The links polled, backwards, so that dropping one leaves the earlier ones where they are;
        // a link accepted below waits for the next round.
        for (std::size_t i = (waiting.size() - 1) / 2; i-- > 0;) {
            const pollfd& fromClient = waiting[1 + 2 * i];
            const pollfd& fromServer = waiting[2 + 2 * i];
            bool ended = false;
            if (fromClient.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = read(links[i].client, buffer.data(), buffer.size());
                if (got <= 0) {
                    ended = true;
                } else if (!silent_) {
                    towardsServer += static_cast<std::size_t>(got);
                    SendAll(links[i].server, buffer.data(), static_cast<std::size_t>(got));
                    if (towardsServer >= bytesBeforeSilence_) silent_ = true;
                    if (!lastPassed_.empty()) {
                        recent.append(buffer.data(), static_cast<std::size_t>(got));
                        if (recent.find(lastPassed_) != std::string::npos) silent_ = true;
                        if (recent.size() > lastPassed_.size())
                            recent.erase(0, recent.size() - lastPassed_.size());
                    }
                }
            }
            if (!ended && (fromServer.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = read(links[i].server, buffer.data(), buffer.size());
                if (got <= 0)
                    ended = true;
                else if (!silent_)
                    SendAll(links[i].client, buffer.data(), static_cast<std::size_t>(got));
            }
            if (ended) drop(i);
        }
        if (waiting[0].revents & POLLIN) {
            Link link{accept(listener_, nullptr, nullptr), socket(AF_INET, SOCK_STREAM, 0)};
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort_));
            inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
            if (link.client >= 0 && link.server >= 0 &&
                connect(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                links.push_back(link);
            } else {
                if (link.client >= 0) close(link.client);
                if (link.server >= 0) close(link.server);
            }
        }
    }
    for (std::size_t i = links.size(); i-- > 0;) drop(i);
}

}  // namespace testing_support
