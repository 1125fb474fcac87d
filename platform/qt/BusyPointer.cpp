#include "platform/qt/BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace qtui {

BusyPointer::~BusyPointer() { Set(false); }

void BusyPointer::Set(bool busy) {
    if (busy == busy_) return;
    // Without an application there is no cursor to change (and none left to restore).
    if (!qGuiApp) {
        busy_ = false;
        return;
    }
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    busy_ = busy;
}

}  // namespace qtui
