#include "platform/qt/QtControls.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/qt/ProgressScale.h"

namespace qtui {

FrameCaption::FrameCaption(QGroupBox& frame, std::string caption)
    : frame_(frame), initial_(caption), caption_(std::move(caption)) {
    frame_.setTitle(QString::fromStdString(caption_));
}

void FrameCaption::SetCaption(const std::string& text) {
    caption_ = text;
    frame_.setTitle(QString::fromStdString(caption_));
}

void FrameCaption::Reset() { SetCaption(initial_); }

LabelCaption::LabelCaption(QLabel& label, std::string caption, RefreshThrottle& throttle)
    : initial_(caption),
      caption_(throttle, label, std::move(caption), [](QLabel& widget, const std::string& text) {
          widget.setText(QString::fromStdString(text));
      }) {
    // The label keeps the place and size the window gave it, whatever its text: a new caption
    // then asks the window for no layout pass, which would otherwise be posted (and wake the
    // event loop) at every pump of a long run.
    label.setFixedSize(label.size());
    caption_.ApplyNow();
}

void LabelCaption::Reset() {
    caption_.Set(initial_);
    caption_.ApplyNow();
}

PushButton::PushButton(QPushButton& button, std::string caption)
    : button_(button), initial_(caption), caption_(std::move(caption)) {
    button_.setText(QString::fromStdString(caption_));
}

void PushButton::SetCaption(const std::string& text) {
    caption_ = text;
    button_.setText(QString::fromStdString(caption_));
}

// A disabled button must refuse clicks from the moment the program disables it, so the
// enabled state is never delayed.
void PushButton::SetEnabled(bool enabled) {
    enabled_ = enabled;
    button_.setEnabled(enabled);
}

void PushButton::Reset() {
    SetCaption(initial_);
    SetEnabled(true);
}

ProgressBar::ProgressBar(QProgressBar& bar, RefreshThrottle& throttle)
    : state_(throttle, bar, State{}, [](QProgressBar& widget, const State& state) {
          const ProgressSteps steps = ToProgressSteps(state.min, state.max, state.value);
          widget.setRange(steps.minimum, steps.maximum);
          widget.setValue(steps.value);
      }) {
    state_.ApplyNow();
}

void ProgressBar::SetMin(float value) {
    State state = state_.Get();
    state.min = value;
    state_.Set(state);
}

void ProgressBar::SetMax(float value) {
    State state = state_.Get();
    state.max = value;
    state_.Set(state);
}

void ProgressBar::SetValue(float value) {
    State state = state_.Get();
    state.value = value;
    state_.Set(state);
}

void ProgressBar::Reset() {
    state_.Set(State{});
    state_.ApplyNow();
}

}  // namespace qtui
