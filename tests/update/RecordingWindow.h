// The real update window with a record of what the replacement shows: every caption of the
// status label and every value of the progress bar, in order, beside the pumps.
#pragma once

#include <string>
#include <vector>

#include "ui/Toolkit.h"

namespace testing_support {

// One line per event: "label:<caption>", "value:<number>" or "pump".
using EventLog = std::vector<std::string>;

// Keeps no caption of its own: reads and writes both go to the real label, so the two cannot
// disagree. It holds references only, so the label and the log must outlive it.
class RecordingLabel : public ui::CaptionControl {
  public:
    RecordingLabel(ui::CaptionControl& real, EventLog& log) : real_(real), log_(log) {}
    void SetCaption(const std::string& text) override {
        // Logged before forwarding, so the entry stands even if the real control throws.
        log_.push_back("label:" + text);
        real_.SetCaption(text);
    }
    std::string Caption() const override { return real_.Caption(); }

  private:
    ui::CaptionControl& real_;
    EventLog& log_;
};

class RecordingProgressBar : public ui::ProgressBarControl {
  public:
    RecordingProgressBar(ui::ProgressBarControl& real, EventLog& log) : real_(real), log_(log) {}
    // The range passes through unlogged; only SetValue leaves an entry.
    void SetMin(float value) override { real_.SetMin(value); }
    void SetMax(float value) override { real_.SetMax(value); }
    void SetValue(float value) override {
        // The cast drops the fraction in the log alone: 333.7 is logged as "value:333" while the
        // real bar receives 333.7.
        log_.push_back("value:" + std::to_string(static_cast<long>(value)));
        real_.SetValue(value);
    }
    float Min() const override { return real_.Min(); }
    float Max() const override { return real_.Max(); }
    float Value() const override { return real_.Value(); }

  private:
    ui::ProgressBarControl& real_;
    EventLog& log_;
};

class RecordingWindow : public ui::UpdateWindow {
  public:
    // The label and bar are fetched from the real window once, here. The wrappers stay bound to
    // those objects, so the real window must keep them alive as long as this one is used.
    RecordingWindow(ui::UpdateWindow& real, EventLog& log)
        : real_(real), label_(real.lbProgr(), log), bar_(real.pbProgr(), log) {}

    ui::CaptionControl& Frame1() override { return real_.Frame1(); }
    ui::CaptionControl& Label1() override { return real_.Label1(); }
    // Handing out the wrapper is what puts the caller's writes in the log. The frame, the other
    // label and the buttons are returned as they are, so changes to them leave no entry.
    ui::CaptionControl& lbProgr() override { return label_; }
    ui::ProgressBarControl& pbProgr() override { return bar_; }
    ui::ButtonControl& cmdOK() override { return real_.cmdOK(); }
    ui::ButtonControl& cmdCancel() override { return real_.cmdCancel(); }
    ui::ButtonControl& cmdProfilo() override { return real_.cmdProfilo(); }
    void ShowModeless() override { real_.ShowModeless(); }
    void ShowModal() override { real_.ShowModal(); }
    void Unload() override { real_.Unload(); }
    bool Loaded() const override { return real_.Loaded(); }

  private:
    ui::UpdateWindow& real_;
    RecordingLabel label_;
    RecordingProgressBar bar_;
};

}  // namespace testing_support
