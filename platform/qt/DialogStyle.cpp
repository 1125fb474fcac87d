#include "platform/qt/DialogStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QStyleFactory>
#include <QWidget>

namespace qtui {

DialogStyle::DialogStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

int DialogStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_DialogButtonBox_ButtonsHaveIcons:
            return 0;
        case SH_DialogButtonLayout:
            return QDialogButtonBox::WinLayout;
        case SH_UnderlineShortcut:
            return altHeld_ ? 1 : 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

bool DialogStyle::eventFilter(QObject* receiver, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // A key event goes on to the parents of its widget, which changes nothing here.
            if (static_cast<const QKeyEvent&>(*event).key() == Qt::Key_Alt)
                SetAltHeld(event->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::ApplicationDeactivate:
        case QEvent::WindowDeactivate:
            SetAltHeld(false);  // its release goes to another window
            break;
        default:
            break;
    }
    return QProxyStyle::eventFilter(receiver, event);
}

void DialogStyle::SetAltHeld(bool held) {
    if (held == altHeld_) return;
    altHeld_ = held;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            for (QWidget* widget : window->findChildren<QWidget*>()) widget->update();
}

}  // namespace qtui
