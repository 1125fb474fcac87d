#include "platform/ado/jet/file/WriteBehind.h"

namespace ado::jet {

WriteBehind::WriteBehind(WritePage write) : write_(std::move(write)) {
    thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WriteBehind::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || (!queue_.empty() && error_ == 0); });
        if (stopping_) return;
        // The page stays at the front, findable, until it is written.
        const std::uint32_t number = queue_.front().first;
        const Page* page = &queue_.front().second;
        lock.unlock();
        const int error = write_(number, *page);
        lock.lock();
        queue_.pop_front();
        if (error != 0 && error_ == 0) error_ = error;
        changed_.notify_all();
    }
}

int WriteBehind::Put(std::uint32_t number, const Page& page) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || queue_.size() < kMostQueued; });
    if (error_ != 0) return error_;
    queue_.emplace_back(number, page);
    // The thread is woken for a batch of pages, not for each: a wake-up costs more than a
    // page's write.
    if (queue_.size() % kBatch == 0) changed_.notify_all();
    return 0;
}

bool WriteBehind::Find(std::uint32_t number, Page& page) {
    const std::lock_guard lock(mutex_);
    for (auto queued = queue_.rbegin(); queued != queue_.rend(); ++queued) {
        if (queued->first == number) {
            page = queued->second;
            return true;
        }
    }
    return false;
}

int WriteBehind::Drain() {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return error_ != 0 || queue_.empty(); });
    return error_;
}

}  // namespace ado::jet
