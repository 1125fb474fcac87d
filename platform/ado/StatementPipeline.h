// Statements sent to a PostgreSQL server without waiting for each answer (libpq's pipeline
// mode), for the insertions of a transaction: each round trip costs a row otherwise, and over
// a link of a few milliseconds that is the whole run.
//
// Answers are read whenever they have arrived and never waited for while statements are being
// sent; the server stops at the first statement it refuses and ignores the rest until the
// pipeline is settled. That refusal is raised by the next Send or by Settle, whichever comes
// first, and again by every later one until Abandon.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ado::detail {

class StatementPipeline {
  public:
    // Statements after which the server is asked to send its answers so far, so that they come
    // back while sending goes on rather than all at the end.
    static constexpr std::uint64_t kFlushEvery = 128;
    // Statements whose answers may be outstanding before Send waits for some of them.
    static constexpr std::size_t kMaxInFlight = 20000;

    // `secrets` are taken out of every message; both must outlive the pipeline.
    StatementPipeline(PGconn* connection, const std::vector<std::string>& secrets)
        : connection_(connection), secrets_(secrets) {}
    StatementPipeline(const StatementPipeline&) = delete;
    StatementPipeline& operator=(const StatementPipeline&) = delete;

    bool Active() const noexcept { return active_; }

    // Queues one statement (a text without NUL characters) and sends what the socket takes.
    void Send(const std::string& text);
    // Waits for every answer and leaves pipeline mode, the connection idle; then raises the
    // refusal, if any.
    void Settle();
    // Settles and forgets any refusal: for a transaction being rolled back. Raises only when
    // the connection is lost.
    void Abandon();

  private:
    struct Refusal {
        std::int32_t number;
        std::string message;      // the server's, secrets taken out
        std::uint64_t statement;  // from 1, counted since the pipeline started
    };

    void Start();
    // Pushes buffered output; true when some is still waiting for the socket.
    bool Flush();
    // Takes every answer that has arrived, without waiting.
    void ReadArrived();
    // Waits until the socket can be read (or written, when `write`).
    void Wait(bool write);
    [[noreturn]] void RaiseRefusal() const;
    [[noreturn]] void RaiseLost() const;

    PGconn* connection_;
    const std::vector<std::string>& secrets_;
    bool active_ = false;
    bool syncPending_ = false;
    std::uint64_t sent_ = 0;      // statements sent since Start
    std::uint64_t answered_ = 0;  // of them, those whose answers have been read
    std::optional<Refusal> refusal_;
};

}  // namespace ado::detail
