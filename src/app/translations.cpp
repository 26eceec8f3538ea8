/*
 * Loads Qt's qtbase catalog from Qt's translations folder and the program's own catalog from
 * :/i18n for one locale, installing each one that loads.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/trace.h"

namespace lyr {

bool InstallTranslators(QCoreApplication& app, const QLocale& locale) {
  auto* qt = new QTranslator(&app);
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
  auto* own = new QTranslator(&app);
  if (!own->load(locale, QStringLiteral("lyr-manager"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
    // A missing qtbase catalog passes silently; only the program's own catalog decides the result.
    delete own;
    return false;
  }
  QCoreApplication::installTranslator(own);
  Trace("app: translation %s\n", own->filePath().toUtf8().constData());
  return true;
}

}  // namespace lyr
