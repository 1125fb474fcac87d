// The copy of a large file into another on a thread of its own, chunk by chunk in ascending
// order, so that the work on the copy need not wait for all of it: a chunk the work needs
// before the thread has reached it is copied there and then by the one who needs it, and
// every chunk is copied exactly once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ado::jet {

class BackgroundCopy {
  public:
    // Copies [offset, offset + size) of the file; 0, or the errno of the failure. It is
    // called from the thread and from Need, never twice for the same chunk.
    using CopyRange = std::function<int(std::uint64_t offset, std::uint64_t size)>;

    BackgroundCopy(std::uint64_t size, std::uint64_t chunkSize, CopyRange copy);
    // Stops the thread; what it has not copied stays so.
    ~BackgroundCopy();
    BackgroundCopy(const BackgroundCopy&) = delete;
    BackgroundCopy& operator=(const BackgroundCopy&) = delete;

    // Once it returns 0, [offset, offset + size) is in the copy; else the errno of the first
    // failure of the copy.
    int Need(std::uint64_t offset, std::uint64_t size);
    // Waits for the whole copy: 0, or the errno of its first failure.
    int Finish();

  private:
    enum class State : std::uint8_t { Waiting, Copying, Copied };
    void Run();
    // With the lock held, for a chunk no one copies yet: copies it, the lock let go meanwhile.
    void CopyChunk(std::unique_lock<std::mutex>& lock, std::size_t chunk);

    std::uint64_t size_;
    std::uint64_t chunkSize_;
    CopyRange copy_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> chunks_;
    int error_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ado::jet
