/*
 * Stands in for the user: MsgBox and InputBox record what they were asked to show, then take their
 * answer from the front of one queue that the Answer and Fail methods fill. Message and input
 * entries share that queue, so their relative order counts too. Event pumps and pointer changes
 * are noted and passed on to the window toolkit when there is one.
 */
#include "tests/support/ScriptedToolkit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testing_support {

ScriptedToolkit::ScriptedToolkit(std::unique_ptr<ui::Toolkit> windows)
    : windows_(std::move(windows)) {}

ScriptedToolkit::~ScriptedToolkit() {
    // Catches a box that never appeared; ADD_FAILURE records this without throwing, which a
    // destructor must not do.
    if (!script_.empty())
        ADD_FAILURE() << script_.size() << " scripted answer(s) left unused; the first is for a "
                      << (script_.front().kind == BoxRecord::Kind::Message ? "message" : "input")
                      << " box";
}

ScriptedToolkit& ScriptedToolkit::AnswerMessage(int answer) {
    script_.push_back({BoxRecord::Kind::Message, answer, {}, std::nullopt});
    return *this;
}

ScriptedToolkit& ScriptedToolkit::AnswerInput(std::string answer) {
    script_.push_back({BoxRecord::Kind::Input, 0, std::move(answer), std::nullopt});
    return *this;
}

ScriptedToolkit& ScriptedToolkit::FailMessage(runtime::Error error) {
    script_.push_back({BoxRecord::Kind::Message, 0, {}, std::move(error)});
    return *this;
}

ScriptedToolkit& ScriptedToolkit::FailInput(runtime::Error error) {
    script_.push_back({BoxRecord::Kind::Input, 0, {}, std::move(error)});
    return *this;
}

// The script's entry for a box of this kind; an unexpected box fails the test and gets the
// answer of a user who closes it.
ScriptedToolkit::Scripted ScriptedToolkit::Next(BoxRecord::Kind kind, const std::string& shown) {
    // An entry of the other kind stays in the queue. With only an input answer scripted, a message
    // box fails the test and gets vbOK, and the answer still waits for the next input box.
    if (script_.empty() || script_.front().kind != kind) {
        ADD_FAILURE() << "unexpected " << (kind == BoxRecord::Kind::Message ? "message" : "input")
                      << " box: \"" << shown << "\"";
        return {kind, ui::vbOK, {}, std::nullopt};
    }
    // The entry leaves the queue before its error is thrown, so a scripted failure happens once
    // and the next box gets the entry after it.
    Scripted next = std::move(script_.front());
    script_.pop_front();
    if (next.failure) throw *next.failure;
    return next;
}

// Leaves the script alone: answers not yet used still apply to later boxes.
void ScriptedToolkit::ClearRecords() {
    boxes_.clear();
    pointers_.clear();
    pumps_ = 0;
}

int ScriptedToolkit::MsgBox(const std::string& text, int style, const std::string& title) {
    // Recorded before Next, which may throw, so a box that fails is still found in Boxes().
    boxes_.push_back({BoxRecord::Kind::Message, text, title, style, {}});
    return Next(BoxRecord::Kind::Message, text).answer;
}

std::string ScriptedToolkit::InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) {
    boxes_.push_back({BoxRecord::Kind::Input, prompt, title, 0, defaultText});
    return Next(BoxRecord::Kind::Input, prompt).text;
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
    // Unlike pumps and pointers, a window cannot be left out quietly, since the caller needs an
    // object back.
    if (!windows_) throw std::logic_error("ScriptedToolkit: no window toolkit was given");
    return windows_->CreateUpdateWindow(events);
}

}  // namespace testing_support
