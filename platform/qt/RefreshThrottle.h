// Paces how often values set by the program reach the widgets that show them.
//
// The replacement sets the status label and the progress bar for every row, hundreds of
// thousands of times a second, while a person can see at most one change per screen refresh.
// A control keeps the value it was given (its getters answer at once) and hands the widget
// only the latest value: straight away when the screen was last refreshed long enough ago,
// otherwise at the next pump (DoEvents flushes before it lets Qt paint) or, when nobody pumps,
// from a timer one refresh interval later.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QElapsedTimer>

class QTimer;

namespace qtui {

// A value that is waiting to reach its widget.
class PendingChange {
  public:
    virtual void Apply() = 0;

  protected:
    ~PendingChange() = default;
};

class RefreshThrottle {
  public:
    static constexpr std::chrono::milliseconds kScreenRefresh{16};

    explicit RefreshThrottle(std::chrono::milliseconds interval = kScreenRefresh);
    ~RefreshThrottle();
    RefreshThrottle(const RefreshThrottle&) = delete;
    RefreshThrottle& operator=(const RefreshThrottle&) = delete;

    // change has a new value: applies it, and everything else waiting, when the interval has
    // passed since the last flush; otherwise keeps it waiting. A change already waiting is
    // not queued twice.
    void Changed(PendingChange& change);
    // change is going away: it must not be applied any more.
    void Forget(PendingChange& change);
    // Applies every waiting change now, in the order they first changed.
    void Flush();
    bool HasPending() const { return !pending_.empty(); }

  private:
    void ArmTimer();

    std::chrono::milliseconds interval_;
    std::vector<PendingChange*> pending_;
    QElapsedTimer sinceFlush_;
    std::unique_ptr<QTimer> timer_;  // made on first need: a timer needs the application
};

// A value of type T shown by a widget through apply(value). Set() stores the value at once;
// the widget follows through the throttle.
template <typename T>
class ThrottledProperty final : private PendingChange {
  public:
    template <typename Apply>
    ThrottledProperty(RefreshThrottle& throttle, T initial, Apply apply)
        : throttle_(throttle), value_(std::move(initial)), apply_(std::move(apply)) {}
    ~ThrottledProperty() { throttle_.Forget(*this); }
    ThrottledProperty(const ThrottledProperty&) = delete;
    ThrottledProperty& operator=(const ThrottledProperty&) = delete;

    const T& Get() const { return value_; }

    void Set(T value) {
        value_ = std::move(value);
        throttle_.Changed(*this);
    }

    // Shows the current value now, bypassing the throttle (used when a window is rebuilt).
    void ApplyNow() {
        throttle_.Forget(*this);
        apply_(value_);
    }

  private:
    void Apply() override { apply_(value_); }

    RefreshThrottle& throttle_;
    T value_;
    std::function<void(const T&)> apply_;
};

}  // namespace qtui
