// The run-time settings of the update window's controls over their Qt widgets. Each control
// keeps the value the program set, so reading it back gives exactly that value; the label
// and the progress bar, which change for every row of the replacement, reach their widgets
// through the refresh throttle.
#pragma once

#include <string>

#include "platform/qt/RefreshThrottle.h"
#include "ui/Toolkit.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qtui {

class FrameCaption final : public ui::CaptionControl {
  public:
    FrameCaption(QGroupBox& frame, std::string caption);
    void SetCaption(const std::string& text) override;
    std::string Caption() const override { return caption_; }
    void Reset();

  private:
    QGroupBox& frame_;
    std::string initial_;
    std::string caption_;
};

class LabelCaption final : public ui::CaptionControl {
  public:
    LabelCaption(QLabel& label, std::string caption, RefreshThrottle& throttle);
    void SetCaption(const std::string& text) override { caption_.Set(text); }
    std::string Caption() const override { return caption_.Get(); }
    void Reset();

  private:
    std::string initial_;
    ThrottledProperty<std::string, QLabel> caption_;
};

class PushButton final : public ui::ButtonControl {
  public:
    PushButton(QPushButton& button, std::string caption);
    void SetCaption(const std::string& text) override;
    std::string Caption() const override { return caption_; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }
    void Reset();

  private:
    QPushButton& button_;
    std::string initial_;
    std::string caption_;
    bool enabled_ = true;
};

class ProgressBar final : public ui::ProgressBarControl {
  public:
    ProgressBar(QProgressBar& bar, RefreshThrottle& throttle);
    void SetMin(float value) override;
    void SetMax(float value) override;
    void SetValue(float value) override;
    float Min() const override { return state_.Get().min; }
    float Max() const override { return state_.Get().max; }
    float Value() const override { return state_.Get().value; }
    void Reset();

  private:
    struct State {
        float min = 0.0f;
        float max = 100.0f;
        float value = 0.0f;
    };
    ThrottledProperty<State, QProgressBar> state_;
};

}  // namespace qtui
