#include "platform/qt/RefreshThrottle.h"

#include <algorithm>

#include <QTimer>

namespace qtui {

RefreshThrottle::RefreshThrottle(std::chrono::milliseconds interval) : interval_(interval) {
    sincePaint_.invalidate();  // nothing painted yet: the first change goes through at once
}

RefreshThrottle::~RefreshThrottle() = default;

bool RefreshThrottle::PaintDue() const {
    return !sincePaint_.isValid() || sincePaint_.elapsed() >= interval_.count();
}

void RefreshThrottle::Changed(PendingChange& change) {
    if (std::find(pending_.begin(), pending_.end(), &change) == pending_.end())
        pending_.push_back(&change);
    // A running timer means a paint is already on its way (the next flush or the timer will
    // take this value too); the clock need not be read again for every change.
    if (timer_ && timer_->isActive()) return;
    if (PaintDue())
        FlushAndPaint();
    else
        ArmTimer();
}

void RefreshThrottle::Forget(PendingChange& change) { std::erase(pending_, &change); }

void RefreshThrottle::Flush() {
    // Applying a value runs widget code; take the list first.
    std::vector<PendingChange*> waiting;
    waiting.swap(pending_);
    for (PendingChange* change : waiting) {
        change->ApplyQuietly();
        QPointer<QWidget> widget(change->Widget());
        if (std::find(unpainted_.begin(), unpainted_.end(), widget) == unpainted_.end())
            unpainted_.push_back(widget);
    }
    if (unpainted_.empty()) return;
    if (PaintDue())
        Paint();
    else
        ArmTimer();
}

void RefreshThrottle::FlushAndPaint() {
    Flush();
    if (!unpainted_.empty()) Paint();
}

void RefreshThrottle::Paint() {
    sincePaint_.start();
    if (timer_) timer_->stop();
    std::vector<QPointer<QWidget>> widgets;
    widgets.swap(unpainted_);
    for (const QPointer<QWidget>& widget : widgets)
        if (widget) widget->update();
}

void RefreshThrottle::ArmTimer() {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { FlushAndPaint(); });
    }
    if (!timer_->isActive()) timer_->start(interval_);
}

}  // namespace qtui
