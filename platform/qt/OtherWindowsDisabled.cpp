#include "platform/qt/OtherWindowsDisabled.h"

#include <QAbstractButton>
#include <QApplication>

namespace qtui {

namespace {

bool TakesInput(const QWidget& widget) {
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
           widget.focusPolicy() != Qt::NoFocus;
}

// The colours of `palette` as an enabled control shows them in an inactive window (the owner
// of a box is not the active window), for its disabled state too.
QPalette LookingEnabled(QPalette palette) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, colorRole,
                         palette.brush(QPalette::Inactive, colorRole));
    }
    return palette;
}

}  // namespace

OtherWindowsDisabled::OtherWindowsDisabled(const QWidget& box) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &box || !window->isVisible()) continue;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;  // popups, tips and the like
        // Disabling a control takes the focus from it; it is given back at the end.
        Window disabled{window, window->focusWidget(), {}};
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // The box is a child of its owner: its controls are its own. A control the program
            // disabled stays as the program left it.
            if (control->window() != window || !control->isEnabled() || !TakesInput(*control))
                continue;
            const bool ownPalette = control->testAttribute(Qt::WA_SetPalette);
            disabled.controls.push_back({control, control->palette(), ownPalette});
            control->setPalette(LookingEnabled(control->palette()));
            control->setEnabled(false);
        }
        windows_.push_back(std::move(disabled));
    }
}

OtherWindowsDisabled::~OtherWindowsDisabled() {
    // Nested boxes end in the reverse order; so do their windows.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        for (const Control& control : it->controls) {
            if (!control.widget) continue;
            control.widget->setEnabled(true);
            if (control.ownPalette) {
                control.widget->setPalette(control.palette);
            } else {
                control.widget->setPalette(QPalette());
                control.widget->setAttribute(Qt::WA_SetPalette, false);
            }
        }
        if (it->window && it->focus && it->focus->isEnabled() && it->focus->window() == it->window)
            it->focus->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace qtui
