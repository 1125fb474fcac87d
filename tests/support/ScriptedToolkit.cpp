#include "tests/support/ScriptedToolkit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testing_support {

ScriptedToolkit::ScriptedToolkit(std::unique_ptr<ui::Toolkit> windows)
    : windows_(std::move(windows)) {}

ScriptedToolkit::~ScriptedToolkit() {
    if (!script_.empty())
        ADD_FAILURE() << script_.size() << " scripted answer(s) left unused; the first is for a "
                      << (script_.front().kind == BoxRecord::Kind::Message ? "message" : "input")
                      << " box";
}

ScriptedToolkit& ScriptedToolkit::AnswerMessage(int answer) {
    script_.push_back({BoxRecord::Kind::Message, answer, {}});
    return *this;
}

ScriptedToolkit& ScriptedToolkit::AnswerInput(std::string answer) {
    script_.push_back({BoxRecord::Kind::Input, 0, std::move(answer)});
    return *this;
}

void ScriptedToolkit::ClearRecords() {
    boxes_.clear();
    pointers_.clear();
    pumps_ = 0;
}

int ScriptedToolkit::MsgBox(const std::string& text, int style, const std::string& title) {
    boxes_.push_back({BoxRecord::Kind::Message, text, title, style, {}});
    if (script_.empty() || script_.front().kind != BoxRecord::Kind::Message) {
        ADD_FAILURE() << "unexpected message box: \"" << text << "\" (style " << style << ")";
        return ui::vbOK;
    }
    int answer = script_.front().answer;
    script_.pop_front();
    return answer;
}

std::string ScriptedToolkit::InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) {
    boxes_.push_back({BoxRecord::Kind::Input, prompt, title, 0, defaultText});
    if (script_.empty() || script_.front().kind != BoxRecord::Kind::Input) {
        ADD_FAILURE() << "unexpected input box: \"" << prompt << "\"";
        return {};
    }
    std::string answer = std::move(script_.front().text);
    script_.pop_front();
    return answer;
}

void ScriptedToolkit::DoEvents() {
    ++pumps_;
    if (windows_) windows_->DoEvents();
}

void ScriptedToolkit::SetMousePointer(int pointer) {
    pointers_.push_back(pointer);
    if (windows_) windows_->SetMousePointer(pointer);
}

std::string ScriptedToolkit::AppPath() const { return appPath_; }

std::unique_ptr<ui::UpdateWindow> ScriptedToolkit::CreateUpdateWindow(
    ui::UpdateWindowEvents& events) {
    if (!windows_) throw std::logic_error("ScriptedToolkit: no window toolkit was given");
    return windows_->CreateUpdateWindow(events);
}

}  // namespace testing_support
