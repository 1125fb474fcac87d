// What the replacement's progress display costs per row: the status label's caption and the
// progress bar's value set for every row, events pumped after every 10th row, on the real
// update window. Printed beside the same work done straight on the widgets, which is what
// the window would cost without its refresh throttle.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; keep accessibility off
// (QT_ACCESSIBILITY=0), or every label change becomes an event on the accessibility bus.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/QtToolkit.h"
#include "tests/support/NoEvents.h"

namespace {

std::string Caption(int row, int rows) {
    return "Aggiornamento codici TARIC (" + std::to_string(row) + " di " + std::to_string(rows) +
           ") in corso...";
}

float Value(int row, int rows) {
    return static_cast<float>(std::floor(static_cast<double>(row) * 999 / rows));
}

double ThroughWindow(int rows) {
    qtui::QtToolkit toolkit;
    testing_support::NoEvents handlers;
    auto window = toolkit.CreateUpdateWindow(handlers);
    window->ShowModeless();
    window->pbProgr().SetMax(1000);
    toolkit.DoEvents();
    QElapsedTimer clock;
    clock.start();
    for (int row = 1; row <= rows; ++row) {
        window->lbProgr().SetCaption(Caption(row, rows));
        window->pbProgr().SetValue(Value(row, rows));
        if (row % 10 == 0) toolkit.DoEvents();
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1000.0 / rows;
}

double StraightOnWidgets(int rows) {
    QWidget form;
    form.setFixedSize(496, 136);
    QLabel label(&form);
    label.setGeometry(12, 54, 295, 19);
    QProgressBar bar(&form);
    bar.setGeometry(12, 78, 346, 16);
    bar.setTextVisible(false);
    bar.setRange(0, 1000);
    form.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (int row = 1; row <= rows; ++row) {
        label.setText(QString::fromStdString(Caption(row, rows)));
        bar.setValue(static_cast<int>(Value(row, rows)));
        if (row % 10 == 0) QCoreApplication::processEvents();
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1000.0 / rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (rows <= 0) {
        std::fprintf(stderr, "uso: %s [righe]\n", argv[0]);
        return 2;
    }
    std::printf("platform %s, %d rows, caption + value per row, pump every 10th row\n",
                qPrintable(QGuiApplication::platformName()), rows);
    const double window = ThroughWindow(rows);
    const double straight = StraightOnWidgets(rows);
    std::printf("update window (throttled)   %8.3f us/row   %7.2f s per million rows\n", window,
                window);
    std::printf("straight on the widgets     %8.3f us/row   %7.2f s per million rows\n", straight,
                straight);
    return 0;
}
