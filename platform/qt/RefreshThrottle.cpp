#include "platform/qt/RefreshThrottle.h"

#include <algorithm>

#include <QTimer>

namespace qtui {

RefreshThrottle::RefreshThrottle(std::chrono::milliseconds interval) : interval_(interval) {
    sinceFlush_.invalidate();  // nothing shown yet: the first change goes through at once
}

RefreshThrottle::~RefreshThrottle() = default;

void RefreshThrottle::Changed(PendingChange& change) {
    if (std::find(pending_.begin(), pending_.end(), &change) == pending_.end())
        pending_.push_back(&change);
    if (!sinceFlush_.isValid() || sinceFlush_.elapsed() >= interval_.count())
        Flush();
    else
        ArmTimer();
}

void RefreshThrottle::Forget(PendingChange& change) {
    std::erase(pending_, &change);
    if (pending_.empty() && timer_) timer_->stop();
}

void RefreshThrottle::Flush() {
    sinceFlush_.start();
    if (timer_) timer_->stop();
    // Applying may run code that changes another value; take the list first.
    std::vector<PendingChange*> waiting;
    waiting.swap(pending_);
    for (PendingChange* change : waiting) change->Apply();
}

void RefreshThrottle::ArmTimer() {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Flush(); });
    }
    if (!timer_->isActive()) timer_->start(interval_);
}

}  // namespace qtui
