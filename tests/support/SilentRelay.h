// A TCP relay on the loopback in front of a server, that falls silent: it passes the bytes both
// ways until a given number has gone towards the server, then takes every byte from either side
// and passes none on, the connections staying open, as a server that has stopped answering
// while its machine still acknowledges what it receives. A connection its client closes is
// closed towards the server too, so the server ends the session. Or it falls silent once it has
// passed on towards the server a given text (a statement's), so that the server does what the
// statement says and its answer never arrives.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace testing_support {

class SilentRelay {
  public:
    // `host` is an IPv4 address; the test fails when the relay cannot listen.
    SilentRelay(std::string host, int port, std::size_t bytesBeforeSilence);
    // Passes on the first bytes towards the server that hold `lastPassed`, then falls silent.
    SilentRelay(std::string host, int port, std::string lastPassed);
    ~SilentRelay();  // closes every connection
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    int Port() const { return port_; }
    bool Silent() const { return silent_; }

  private:
    void Listen();
    void Run();

    std::string host_;
    int upstreamPort_;
    std::size_t bytesBeforeSilence_;
    std::string lastPassed_;  // empty: silent by the count of bytes
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_support
