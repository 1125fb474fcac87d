// A toolkit for tests: every message box and input box is recorded and answered from a script;
// a box the script did not expect fails the test. Windows are real Qt widgets (offscreen) when
// a window toolkit is given; pumps are counted and passed on to it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Error.h"
#include "ui/Toolkit.h"

namespace testing_support {

struct BoxRecord {
    enum class Kind { Message, Input };
    Kind kind;
    std::string text;  // message text, or the input box's prompt
    std::string title;
    int style = 0;            // message boxes only
    std::string defaultText;  // input boxes only
};

class ScriptedToolkit : public ui::Toolkit {
  public:
    // windows: the toolkit that builds real windows and pumps real events (may be null for
    // tests that open no window).
    explicit ScriptedToolkit(std::unique_ptr<ui::Toolkit> windows = nullptr);
    ~ScriptedToolkit() override;  // fails the test when scripted answers were left unused

    // The script, in the order the boxes will appear.
    ScriptedToolkit& AnswerMessage(int answer = ui::vbOK);
    ScriptedToolkit& AnswerInput(std::string answer);
    // The next box of that kind is recorded, then fails with the error instead of answering,
    // as a toolkit that cannot show it would.
    ScriptedToolkit& FailMessage(runtime::Error error);
    ScriptedToolkit& FailInput(runtime::Error error);

    const std::vector<BoxRecord>& Boxes() const { return boxes_; }
    int Pumps() const { return pumps_; }
    const std::vector<int>& Pointers() const { return pointers_; }
    void ClearRecords();
    void SetAppPath(std::string path) { appPath_ = std::move(path); }

    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    void DoEvents() override;
    void SetMousePointer(int pointer) override;
    std::string AppPath() const override;
    std::unique_ptr<ui::UpdateWindow> CreateUpdateWindow(ui::UpdateWindowEvents& events) override;

  private:
    struct Scripted {
        BoxRecord::Kind kind;
        int answer;
        std::string text;
        std::optional<runtime::Error> failure;
    };
    Scripted Next(BoxRecord::Kind kind, const std::string& shown);
    std::unique_ptr<ui::Toolkit> windows_;
    std::deque<Scripted> script_;
    std::vector<BoxRecord> boxes_;
    std::vector<int> pointers_;
    int pumps_ = 0;
    std::string appPath_ = "/nonexistent";
};

}  // namespace testing_support
