// The executable: a Qt application running the start-up procedure over the Qt toolkit.
#include <QApplication>

#include "app/Main.h"
#include "app/ProductIcon.h"
#include "platform/qt/QtToolkit.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("aggiorna-taric"));
    QApplication::setDesktopFileName(QStringLiteral("aggiorna-taric"));
    QApplication::setWindowIcon(app::ProductIcon());
    {
        qtui::QtToolkit toolkit;
        app::Main(toolkit);
    }
    return 0;
}
