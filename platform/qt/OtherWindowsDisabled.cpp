#include "platform/qt/OtherWindowsDisabled.h"

#include <QApplication>

namespace qtui {

OtherWindowsDisabled::OtherWindowsDisabled(const QWidget& box) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &box || !window->isVisible()) continue;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;  // popups, tips and the like
        // Disabling a control takes the focus from it; it is given back at the end.
        Window disabled{window, window->focusWidget(), {}};
        for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A control the program disabled stays as the program left it.
            if (control->isWindow() || !control->isEnabled()) continue;
            disabled.controls.emplace_back(control);
            control->setEnabled(false);
        }
        windows_.push_back(std::move(disabled));
    }
}

OtherWindowsDisabled::~OtherWindowsDisabled() {
    // Nested boxes end in the reverse order; so do their windows.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        for (const QPointer<QWidget>& control : it->controls)
            if (control) control->setEnabled(true);
        if (it->window && it->focus && it->focus->isEnabled() && it->focus->window() == it->window)
            it->focus->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace qtui
