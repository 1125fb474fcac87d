/*
 * Builds a QIcon from XPM arrays compiled into this unit; QPixmap needs the application object to
 * exist first.
 */
#include "app/ProductIcon.h"

#include <QPixmap>

namespace app {

namespace {
#include "app/icons/aggiorna-taric-16.xpm"
#include "app/icons/aggiorna-taric-32.xpm"
}  // namespace

QIcon ProductIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap(aggiorna_taric_16));
    icon.addPixmap(QPixmap(aggiorna_taric_32));
    return icon;
}

}  // namespace app
