#include "platform/ado/StatementPipeline.h"

#include <poll.h>

#include <cerrno>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/PgHandle.h"
#include "platform/ado/PostgresErrors.h"

namespace ado::detail {

void StatementPipeline::Start() {
    if (PQenterPipelineMode(connection_) != 1 || PQsetnonblocking(connection_, 1) != 0) {
        RaisePostgres(errors::kGeneric, "impossibile inviare le istruzioni senza attesa",
                      ConnectionMessage(connection_), secrets_);
    }
    active_ = true;
    syncPending_ = false;
    sent_ = 0;
    answered_ = 0;
    refusal_.reset();
}

void StatementPipeline::Send(const std::string& text) {
    if (refusal_) RaiseRefusal();
    if (!active_) Start();
    if (PQsendQueryParams(connection_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        RaiseLost();
    ++sent_;
    if (sent_ % kFlushEvery == 0 && PQsendFlushRequest(connection_) != 1) RaiseLost();
    // The socket may take less than is buffered: wait for room, reading answers meanwhile, so
    // that neither side ever waits for the other. The same when too many answers are due.
    while (true) {
        const bool outputWaits = Flush();
        ReadArrived();
        if (refusal_) RaiseRefusal();
        if (!outputWaits && sent_ - answered_ <= kMaxInFlight) break;
        if (!outputWaits && PQsendFlushRequest(connection_) != 1) RaiseLost();
        Wait(outputWaits);
    }
}

void StatementPipeline::Settle() {
    if (!active_) {
        if (refusal_) RaiseRefusal();
        return;
    }
    if (!syncPending_) {
        if (PQpipelineSync(connection_) != 1) RaiseLost();
        syncPending_ = true;
    }
    while (true) {
        const bool outputWaits = Flush();
        ReadArrived();
        if (!syncPending_) break;
        Wait(outputWaits);
    }
    if (PQexitPipelineMode(connection_) != 1 || PQsetnonblocking(connection_, 0) != 0) RaiseLost();
    active_ = false;
    if (refusal_) RaiseRefusal();
}

void StatementPipeline::Abandon() {
    refusal_.reset();
    if (!active_) return;
    // Every statement after a refusal is skipped by the server: what was sent can only be
    // waited for, and the refusal is what the caller is undoing.
    try {
        Settle();
    } catch (...) {
        if (PQstatus(connection_) == CONNECTION_BAD) throw;
    }
    refusal_.reset();
}

bool StatementPipeline::Flush() {
    const int flushed = PQflush(connection_);
    if (flushed < 0) RaiseLost();
    return flushed == 1;
}

void StatementPipeline::ReadArrived() {
    if (PQconsumeInput(connection_) != 1) RaiseLost();
    while (answered_ < sent_ || syncPending_) {
        if (PQisBusy(connection_)) return;
        PgResult result(PQgetResult(connection_));
        if (answered_ == sent_) {
            // Only the sync point is due: its answer closes the pipeline's round.
            if (!result) {
                if (PQstatus(connection_) == CONNECTION_BAD) RaiseLost();
                return;  // not there yet
            }
            if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) syncPending_ = false;
            continue;
        }
        if (!result) {
            ++answered_;  // a statement's answers end with no result
            continue;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_FATAL_ERROR && !refusal_) {
            const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            if (!state && PQstatus(connection_) == CONNECTION_BAD) RaiseLost();
            refusal_ = Refusal{PostgresErrorNumber(state ? state : ""), ServerMessage(result.get()),
                               answered_ + 1};
        }
    }
}

void StatementPipeline::Wait(bool write) {
    pollfd descriptor{};
    descriptor.fd = PQsocket(connection_);
    if (descriptor.fd < 0) RaiseLost();
    descriptor.events = static_cast<short>(POLLIN | (write ? POLLOUT : 0));
    while (poll(&descriptor, 1, -1) < 0) {
        if (errno != EINTR) RaiseLost();
    }
}

void StatementPipeline::RaiseRefusal() const {
    const std::string what = refusal_->number == errors::kTimeout
                                 ? "un'altra sessione tiene bloccati i dati: il server ha "
                                   "interrotto l'inserimento n. " +
                                       std::to_string(refusal_->statement) + " della transazione"
                                 : "il server ha rifiutato l'inserimento n. " +
                                       std::to_string(refusal_->statement) + " della transazione";
    RaisePostgres(refusal_->number, what, refusal_->message, secrets_);
}

void StatementPipeline::RaiseLost() const {
    RaisePostgres(errors::kGeneric,
                  "la connessione al server si è interrotta; il server annulla la transazione",
                  ConnectionMessage(connection_), secrets_);
}

}  // namespace ado::detail
