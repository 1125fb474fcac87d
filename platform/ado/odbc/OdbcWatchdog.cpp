/*
 * One background thread times the driver calls, sharing a mutex and a condition variable with the
 * thread that makes them. Arm gives each call a number and a deadline, Disarm withdraws it, and
 * Watch acts only when the deadline passes with that same call still armed. BeforeConnecting and
 * AfterConnecting must enclose the opening of the connection, because the difference between their
 * socket lists tells Drop what to shut. Once set, fired_ is never cleared.
 */
#include "platform/ado/odbc/OdbcWatchdog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>

#include "platform/ado/ErrorNumbers.h"

namespace ado::detail {
namespace {

using Socket = std::pair<int, ino_t>;

// The sockets of the process, as /proc/self/fd shows them ("socket:[inode]").
std::vector<Socket> OpenSockets() {
    std::vector<Socket> sockets;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
        const std::string name = entry.path().filename().string();
        int descriptor = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc())
            continue;
        char target[64] = {};
        // readlink writes no terminator, so the view takes its length from the result; a failure
        // gives an empty view, which the prefix test skips.
        const ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
        constexpr std::string_view kPrefix = "socket:[";
        const std::string_view link(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        if (link.substr(0, kPrefix.size()) != kPrefix) continue;
        ino_t inode = 0;
        // Parsing stops at the closing bracket: "socket:[48213]" gives 48213. The inode tells a
        // socket from a later one that reuses its descriptor.
        std::from_chars(link.data() + kPrefix.size(), link.data() + link.size(), inode);
        sockets.emplace_back(descriptor, inode);
    }
    // Holds does a binary search, so the list has to be in order.
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

bool Holds(const std::vector<Socket>& sockets, const Socket& socket) {
    return std::binary_search(sockets.begin(), sockets.end(), socket);
}

}  // namespace

OdbcWatchdog::OdbcWatchdog() : thread_([this] { Watch(); }) {}

OdbcWatchdog::~OdbcWatchdog() {
    {
        // Set under the mutex, so that Watch cannot test stop_ and then fall asleep after the
        // notification has gone.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OdbcWatchdog::BeforeConnecting() {
    std::lock_guard lock(mutex_);
    beforeConnecting_ = OpenSockets();
    connecting_ = true;
}

void OdbcWatchdog::AfterConnecting() {
    std::lock_guard lock(mutex_);
    for (const Socket& socket : OpenSockets())
        if (!Holds(beforeConnecting_, socket)) connection_.push_back(socket);
    connecting_ = false;
}

void OdbcWatchdog::Arm(SQLHSTMT statement) {
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        ++call_;
        statement_ = statement;
        deadline_ = std::chrono::steady_clock::now() + kSilenceLimit;
    }
    changed_.notify_all();
}

void OdbcWatchdog::Disarm() {
    std::unique_lock lock(mutex_);
    armed_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !cancelling_; });
}

void OdbcWatchdog::Drop(const std::vector<Socket>& before) {
    for (const Socket& socket : OpenSockets()) {
        // While connecting, connection_ does not yet list the new sockets, so they are recognised
        // by their absence from the earlier list.
        const bool driver = Holds(connection_, socket) || !Holds(before, socket) ||
                            (connecting_ && !Holds(beforeConnecting_, socket));
        if (driver) shutdown(socket.first, SHUT_RDWR);
    }
}

void OdbcWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t call = call_;
        // The number matters when one call ends and the next is armed before this thread wakes:
        // armed_ is true again, but call_ has moved on and the old deadline is discarded.
        const auto over = [&] { return stop_ || !armed_ || call_ != call; };
        if (changed_.wait_until(lock, deadline_, over)) continue;

        fired_ = true;
        const std::vector<Socket> before = OpenSockets();
        // Without a statement there is nothing to cancel, so this starts true and the waiting loop
        // below is skipped.
        std::atomic<bool> cancelled{!statement_};
        std::thread canceller;
        if (statement_) {
            cancelling_ = true;
            canceller = std::thread([statement = statement_, &cancelled] {
                SQLCancel(statement);
                cancelled = true;
            });
        }
        changed_.wait_for(lock, kCancelGrace, over);
        // Cancelled or not, the connection is dropped: what the server has done is unknown.
        Drop(before);
        // The cancel may itself be waiting for the silent server, on a socket of its own.
        while (!cancelled) {
            // The mutex is let go during the pause so that the calling thread can enter Disarm,
            // where it waits for cancelling_ to clear.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
            if (!cancelled) Drop(before);
        }
        if (canceller.joinable()) canceller.join();
        cancelling_ = false;
        changed_.notify_all();
    }
}

void OdbcWatchdog::RaiseSilence(std::string_view whatFailed) const {
    errors::Raise(errors::kTimeout, "MSDASQL",
                  std::string(whatFailed) + ": il server non ha dato alcuna risposta per " +
                      std::to_string(kSilenceLimit.count()) +
                      " secondi: la chiamata al driver è stata annullata e la connessione "
                      "chiusa; il server annulla la transazione");
}

}  // namespace ado::detail
