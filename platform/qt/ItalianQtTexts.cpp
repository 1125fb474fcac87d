#include "platform/qt/ItalianQtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qtui {

std::unique_ptr<QTranslator> InstallItalianQtTexts() {
    auto translator = std::make_unique<QTranslator>();
    // qtbase_it.qm holds the texts of Qt's widgets; every text the program itself shows is
    // Italian already, whatever the machine's locale.
    if (!translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
    return translator;
}

}  // namespace qtui
