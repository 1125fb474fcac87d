// Qt's own texts (the edit field's context menu, standard buttons, ...) in Italian: the
// translations Debian ships in qt6-translations-l10n, from where this Qt keeps them
// (QLibraryInfo::TranslationsPath).
#pragma once

#include <memory>

class QTranslator;

namespace qtui {

// Installs the Italian translation of Qt's texts in the application; it is taken out again
// when the translator goes. Null when the translation is not on this machine.
std::unique_ptr<QTranslator> InstallItalianQtTexts();

}  // namespace qtui
