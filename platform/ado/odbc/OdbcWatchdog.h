// A limit of our own on every call to an ODBC driver. Drivers wait for their server as long as
// it takes; a server that keeps the link open and answers nothing would keep the run waiting for
// ever. When a call has lasted kSilenceLimit the watchdog cancels it (SQLCancel); when it still
// has not returned kCancelGrace later, it drops the connection by shutting the sockets the
// driver opened for it, which ends any wait of the driver at once. The server, once it notices,
// rolls back the open transaction. The call then fails with our own sentence, and so does every
// later one on the connection, which is gone.
#pragma once

#include <sql.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ado::detail {

class OdbcWatchdog {
  public:
    static constexpr std::chrono::seconds kSilenceLimit{30};
    static constexpr std::chrono::seconds kCancelGrace{5};

    OdbcWatchdog();
    ~OdbcWatchdog();
    OdbcWatchdog(const OdbcWatchdog&) = delete;
    OdbcWatchdog& operator=(const OdbcWatchdog&) = delete;

    // The sockets the process has open before the connection is made: those that are there
    // after it are the driver's (nothing else makes sockets meanwhile).
    void BeforeConnecting();
    void AfterConnecting();

    // Runs one call to the driver (`statement`, when the call works on one, is what SQLCancel
    // cancels) under the limit and returns what it returns. When the watchdog has ended this
    // call, or an earlier one, it raises runtime::Error saying that `whatFailed` failed because
    // the server did not answer.
    template <typename DriverCall>
    SQLRETURN Run(SQLHSTMT statement, std::string_view whatFailed, DriverCall&& call) {
        if (fired_) RaiseSilence(whatFailed);
        Arm(statement);
        SQLRETURN rc;
        try {
            rc = call();
        } catch (...) {
            Disarm();
            throw;
        }
        Disarm();
        if (fired_) RaiseSilence(whatFailed);
        return rc;
    }

    // Whether the connection has been dropped.
    bool Fired() const noexcept { return fired_; }

  private:
    using Socket = std::pair<int, ino_t>;  // a descriptor and what it stands for

    void Arm(SQLHSTMT statement);
    // Ends the call's watch; waits for a cancel under way, which must not meet the next call.
    void Disarm();
    void Watch();
    // Shuts the connection's sockets and those opened since `before` (the cancel's own).
    void Drop(const std::vector<Socket>& before);
    [[noreturn]] void RaiseSilence(std::string_view whatFailed) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool armed_ = false;
    bool cancelling_ = false;
    std::uint64_t call_ = 0;  // counts the calls, so a deadline is never taken for the next one
    SQLHSTMT statement_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> fired_{false};
    std::vector<Socket> beforeConnecting_;
    std::vector<Socket> connection_;  // the driver's sockets
    bool connecting_ = false;
    std::thread thread_;
};

}  // namespace ado::detail
