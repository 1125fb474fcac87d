// The window toolkit as the system uses it: modal boxes, the event pump, the busy pointer, the
// program's directory, and the update window with its controls. Application code goes through
// this interface only; the Qt implementation is in platform/qt, the scripted double for tests
// in tests/support.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

// Message box answers.
inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

// Message box styles: icon + buttons + default button, with the Windows flag values.
inline constexpr int kStyleStop = 16;                // critical icon, OK
inline constexpr int kStyleQuestion = 36;            // question icon, Yes/No, Yes default
inline constexpr int kStyleExclamation = 48;         // exclamation icon, OK
inline constexpr int kStyleInformation = 64;         // information icon, OK
inline constexpr int kStyleQuestionDefaultNo = 292;  // question icon, Yes/No, No default

// Mouse pointers.
inline constexpr int vbDefault = 0;
inline constexpr int vbHourglass = 11;

// Query-unload reasons.
inline constexpr std::int16_t vbFormControlMenu = 0;  // the user's close box or system menu
inline constexpr std::int16_t vbFormCode = 1;         // an unload from code

inline const std::string kTitle = "Messaggio di Quarvelo NET";

// A label or a frame: its caption is all that changes at run time.
class CaptionControl {
  public:
    virtual ~CaptionControl() = default;
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
};

class ButtonControl : public CaptionControl {
  public:
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

// The common-controls progress bar: the bar fills in proportion to Value between Min and Max.
class ProgressBarControl {
  public:
    virtual ~ProgressBarControl() = default;
    virtual void SetMin(float value) = 0;
    virtual void SetMax(float value) = 0;
    virtual void SetValue(float value) = 0;
    virtual float Min() const = 0;
    virtual float Max() const = 0;
    virtual float Value() const = 0;
};

// The handlers of the update window; the toolkit calls them on the user-interface thread.
class UpdateWindowEvents {
  public:
    virtual ~UpdateWindowEvents() = default;
    virtual void Form_Load() = 0;
    virtual void Form_QueryUnload(bool& cancel, std::int16_t reason) = 0;
    virtual void cmdOK_Click() = 0;
    virtual void cmdCancel_Click() = 0;
    virtual void cmdProfilo_Click() = 0;
};

// The update window fmAgtr. Showing an unloaded window loads it first (which runs Form_Load);
// Unload asks Form_QueryUnload with reason vbFormCode, then destroys the window.
class UpdateWindow {
  public:
    virtual ~UpdateWindow() = default;

    virtual CaptionControl& Frame1() = 0;
    virtual CaptionControl& Label1() = 0;
    virtual CaptionControl& lbProgr() = 0;
    virtual ProgressBarControl& pbProgr() = 0;
    virtual ButtonControl& cmdOK() = 0;
    virtual ButtonControl& cmdCancel() = 0;
    virtual ButtonControl& cmdProfilo() = 0;

    virtual void ShowModeless() = 0;
    // Returns once the window has been unloaded; throws runtime::Error (364) when the window
    // was unloaded while it loaded, so there is nothing to show.
    virtual void ShowModal() = 0;
    virtual void Unload() = 0;
    virtual bool Loaded() const = 0;
};

class Toolkit {
  public:
    virtual ~Toolkit() = default;

    // Modal; returns the answer of the button pressed (vbOK ... vbNo).
    virtual int MsgBox(const std::string& text, int style, const std::string& title) = 0;
    // Modal; the text entered, or the empty string on cancel or close.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
    // Handles every pending window event and returns.
    virtual void DoEvents() = 0;
    // vbHourglass or vbDefault, for the whole program.
    virtual void SetMousePointer(int pointer) = 0;
    // The directory of the running program, without a trailing separator.
    virtual std::string AppPath() const = 0;
    // Builds the update window in its starting state, not yet loaded or shown.
    virtual std::unique_ptr<UpdateWindow> CreateUpdateWindow(UpdateWindowEvents& events) = 0;
};

}  // namespace ui
