#pragma once
#include <QLocale>

class QCoreApplication;

namespace lyr {

// Installs Qt's own translation (its dialogs' buttons) and the windows'
// translation for `locale` (the user's: QLocale::system(), which follows
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG). English, or a language with no
// translation, installs nothing and the texts stay as they are. Returns
// whether the windows' translation was found.
bool InstallTranslators(QCoreApplication& app, const QLocale& locale = QLocale::system());

}  // namespace lyr
