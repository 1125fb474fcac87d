// Reads a row stream ahead on a thread of its own, so that the engine decodes the next rows
// while the caller works on the current one. At most a fixed number of rows wait in between,
// so memory does not depend on the number of rows. Batches the caller has used go back to the
// thread, which writes the next rows over them: the values' storage is reused, and no memory
// made on one thread is freed on the other for every row.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ado/RowSource.h"

namespace ado::detail {

class ReadAheadSource final : public RowSource {
  public:
    // The inner source is used only by the reading thread while it runs.
    explicit ReadAheadSource(std::unique_ptr<RowSource> inner, std::size_t rowsPerBatch = 256,
                             std::size_t batchesAhead = 8);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    const std::string& ProviderName() const override { return inner_->ProviderName(); }
    const std::vector<std::string>& Names() const override { return inner_->Names(); }
    std::optional<std::int32_t> ExactCount() const override { return exactCount_; }
    void Rewind() override;
    bool Next(std::vector<Value>& row) override;

  private:
    using Batch = std::vector<std::vector<Value>>;
    void Start();
    void Stop();
    void Produce();

    std::unique_ptr<RowSource> inner_;
    const std::optional<std::int32_t> exactCount_;
    const std::size_t rowsPerBatch_;
    const std::size_t batchesAhead_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    std::vector<Batch> spent_;  // handed out and done with, for the thread to fill again
    bool stop_ = false;
    bool done_ = false;  // the thread has queued its last batch
    std::exception_ptr failure_;
    std::thread thread_;

    // The consumer's side: the batch being handed out.
    Batch current_;
    std::size_t next_ = 0;
    // Rows handed out since the thread started. The first one is copied, not given away, so
    // that a rewind right after it (a cursor opening, then moving to its first row) starts
    // again from the rows already read rather than reading them again.
    std::size_t handed_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace ado::detail
