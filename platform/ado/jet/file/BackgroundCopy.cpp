#include "platform/ado/jet/file/BackgroundCopy.h"

#include <algorithm>

namespace ado::jet {

BackgroundCopy::BackgroundCopy(std::uint64_t size, std::uint64_t chunkSize, CopyRange copy)
    : size_(size),
      chunkSize_(std::max<std::uint64_t>(chunkSize, 1)),
      copy_(std::move(copy)),
      chunks_(static_cast<std::size_t>((size + chunkSize_ - 1) / chunkSize_), State::Waiting) {
    thread_ = std::thread([this] { Run(); });
}

BackgroundCopy::~BackgroundCopy() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundCopy::CopyChunk(std::unique_lock<std::mutex>& lock, std::size_t chunk) {
    chunks_[chunk] = State::Copying;
    lock.unlock();
    const std::uint64_t offset = chunk * chunkSize_;
    const int error = copy_(offset, std::min(chunkSize_, size_ - offset));
    lock.lock();
    chunks_[chunk] = State::Copied;
    if (error != 0 && error_ == 0) error_ = error;
    changed_.notify_all();
}

void BackgroundCopy::Run() {
    std::unique_lock lock(mutex_);
    for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
        if (stopping_ || error_ != 0) return;
        if (chunks_[chunk] == State::Waiting) CopyChunk(lock, chunk);
    }
}

int BackgroundCopy::Need(std::uint64_t offset, std::uint64_t size) {
    if (size == 0 || offset >= size_) return 0;
    const std::size_t first = static_cast<std::size_t>(offset / chunkSize_);
    const std::size_t last =
        static_cast<std::size_t>((std::min(offset + size, size_) - 1) / chunkSize_);
    std::unique_lock lock(mutex_);
    for (std::size_t chunk = first; chunk <= last; ++chunk) {
        while (error_ == 0 && chunks_[chunk] != State::Copied) {
            if (chunks_[chunk] == State::Waiting)
                CopyChunk(lock, chunk);
            else
                changed_.wait(lock);
        }
        if (error_ != 0) return error_;
    }
    return 0;
}

int BackgroundCopy::Finish() {
    const int error = Need(0, size_);
    if (thread_.joinable()) thread_.join();
    return error;
}

}  // namespace ado::jet
