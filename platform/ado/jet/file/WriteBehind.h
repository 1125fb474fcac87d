// Pages on their way to a file, written by a thread of its own in the order they were given,
// so that the one who gives them need not wait for each write. A page stays findable here
// until it is in the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

class WriteBehind {
  public:
    // Writes one page where it belongs; 0, or the errno of the failure.
    using WritePage = std::function<int(std::uint32_t number, const Page& page)>;

    explicit WriteBehind(WritePage write);
    // Stops the thread; the pages not yet written are dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of `page`, waiting while many are queued; 0, or the errno of an earlier
    // write that failed (nothing more is written then).
    int Put(std::uint32_t number, const Page& page);
    // The latest queued content of page `number`, when it is still queued.
    bool Find(std::uint32_t number, Page& page);
    // Waits until every queued page is written: 0, or the errno of the first failure.
    int Drain();

  private:
    static constexpr std::size_t kMostQueued = 256;
    static constexpr std::size_t kBatch = 16;
    void Run();

    WritePage write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::uint32_t, Page>> queue_;  // the front is being written
    int error_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ado::jet
