// A TCP relay on the loopback that holds every byte for a fixed time in each direction, as a
// slow link to the server would: a client connects to Port(), the relay connects on to the
// server and passes the bytes both ways, each chunk leaving `delay` after it arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class DelayRelay {
  public:
    // `host` is an IPv4 address; throws std::runtime_error when the relay cannot listen.
    DelayRelay(std::string host, int port, std::chrono::microseconds delay);
    ~DelayRelay();  // closes every connection and waits for its threads
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int Port() const { return port_; }

  private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::vector<char> bytes;
    };
    // One direction of one connection: what was read from `from`, waiting to go to `to`.
    struct Direction {
        int from = -1;
        int to = -1;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
        bool ended = false;
    };
    struct Link {
        int client = -1;
        int server = -1;
        Direction up, down;
        ~Link();
    };

    void Accept();
    void Read(Direction& direction);
    void Write(Direction& direction);

    std::string host_;
    int upstreamPort_;
    std::chrono::microseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex linksMutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<std::thread> threads_;  // guarded by linksMutex_, but for the accepting thread
    std::thread accepting_;
};

}  // namespace bench
