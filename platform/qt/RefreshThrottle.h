// Paces how often values set by the program are painted by the widgets that show them.
//
// The replacement sets the status label and the progress bar for every row, hundreds of
// thousands of times a second, and pumps events after every tenth row; a person sees at most
// one change per screen refresh, and painting is by far the dearest part. So a value goes
// through three stages:
//   - Set: the control keeps it (its getter answers at once); the widget is not touched.
//   - Flush (every pump, before Qt handles events): the widget takes the latest value, with
//     its own repaint held back, so whatever the widget paints from then on is current.
//   - Paint (at most once per refresh interval, or from a timer when nobody pumps): the
//     widgets that took a value are repainted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace qtui {

// A value waiting to reach its widget.
class PendingChange {
  public:
    // Hands the latest value to the widget without repainting it.
    virtual void ApplyQuietly() = 0;
    virtual QWidget* Widget() const = 0;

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

    // change has a new value. Applied and painted at once when the interval has passed since
    // the last paint and no paint is already waiting on the timer; otherwise it waits for the
    // next flush or the timer. Queued once however often set.
    void Changed(PendingChange& change);
    // change is going away: it must not be touched any more.
    void Forget(PendingChange& change);
    // Every waiting value reaches its widget now; the repaint follows when it is due.
    void Flush();
    // Flush, and repaint now whatever took a value.
    void FlushAndPaint();
    bool HasPending() const { return !pending_.empty(); }

  private:
    bool PaintDue() const;
    void Paint();
    void ArmTimer();

    std::chrono::milliseconds interval_;
    std::vector<PendingChange*> pending_;
    std::vector<QPointer<QWidget>> unpainted_;
    QElapsedTimer sincePaint_;
    std::unique_ptr<QTimer> timer_;  // made on first need: a timer needs the application
};

// A value of type T that a widget shows through apply(widget, value).
template <typename T, typename W>
class ThrottledProperty final : private PendingChange {
  public:
    using Apply = std::function<void(W&, const T&)>;

    ThrottledProperty(RefreshThrottle& throttle, W& widget, T initial, Apply apply)
        : throttle_(throttle),
          widget_(widget),
          value_(std::move(initial)),
          apply_(std::move(apply)) {}
    ~ThrottledProperty() { throttle_.Forget(*this); }
    ThrottledProperty(const ThrottledProperty&) = delete;
    ThrottledProperty& operator=(const ThrottledProperty&) = delete;

    const T& Get() const { return value_; }

    // Copying into the kept value reuses its storage: a caption set for every row allocates
    // nothing once its buffer is large enough.
    void Set(const T& value) {
        value_ = value;
        throttle_.Changed(*this);
    }
    void Set(T&& value) {
        value_ = std::move(value);
        throttle_.Changed(*this);
    }

    // Shows the current value now, repaint included (for a window being reset).
    void ApplyNow() {
        throttle_.Forget(*this);
        apply_(widget_, value_);
    }

  private:
    void ApplyQuietly() override {
        if (!widget_.updatesEnabled()) {
            apply_(widget_, value_);
            return;
        }
        widget_.setAttribute(Qt::WA_UpdatesDisabled, true);
        apply_(widget_, value_);
        widget_.setAttribute(Qt::WA_UpdatesDisabled, false);
    }
    QWidget* Widget() const override { return &widget_; }

    RefreshThrottle& throttle_;
    W& widget_;
    T value_;
    Apply apply_;
};

}  // namespace qtui
