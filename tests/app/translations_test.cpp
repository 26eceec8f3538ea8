// The windows in German: the translation is embedded and found for a German
// locale, every message of the .ts is translated, the main frame shows German
// menus, page captions and buttons, and lyr-manager itself picks the user's
// language from the environment.
#include "app/translations.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "gui/common/core_text.h"
#include "gui/common/task_queue.h"
#include "gui/frame/app_state.h"
#include "gui/frame/main_frame.h"
#include "link/recorder_link.h"
#include "settings/recorder_model.h"
#include "support/manager_env.h"
#include "support/temp_dir.h"

using namespace lyr;

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryMessageOfTheTsIsTranslated() {
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QString(LYR_TEST_SOURCE_DIR) + "/scripts/check-translations.sh",
                {QString(LYR_TEST_SOURCE_DIR) + "/translations/lyr-manager_de.ts"});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
  }

  void EnglishInstallsNothing() {
    QVERIFY(!InstallTranslators(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
    QCOMPARE(QCoreApplication::translate("lyr::CMainFrame", "&File"), QString("&File"));
  }

  void TheFrameSpeaksGerman() {
    QVERIFY(InstallTranslators(*qApp, QLocale(QLocale::German, QLocale::Germany)));
    AppState app;
    RecorderLink link;
    RecorderModel model;
    LinkEvents events;
    TaskQueue worker;
    CMainFrame frame{FrameServices{app, link, model, nullptr, worker, events}};
    QVERIFY(frame.OnCreate());

    QStringList menus;
    for (QAction* menu : frame.menuBar()->actions()) menus << menu->text();
    QCOMPARE(menus, (QStringList{"&Datei", "&Ansicht", "E&xtras", "&Fenster", "&Hilfe"}));
    QCOMPARE(frame.Actions().safely_remove->text(), QString("Sicher entfernen"));

    QStringList captions;
    for (QWidget* page : frame.Pages()) captions << page->windowTitle();
    QVERIFY2(captions.contains("UHRZEIT & DATUM") && captions.contains("DATEITYP"),
             qPrintable(captions.join(", ")));

    QStringList buttons, labels;
    for (QPushButton* b : frame.findChildren<QPushButton*>()) buttons << b->text();
    for (QLabel* l : frame.findChildren<QLabel*>()) labels << l->text();
    QVERIFY2(buttons.contains("Übernehmen") && !buttons.contains("Apply"), qPrintable(buttons.join(", ")));
    QVERIFY2(labels.contains("Dateiname") && labels.contains("Restzeit"), qPrintable(labels.join(", ")));

    // The core's texts, whole and as the beginning of a status.
    QCOMPARE(CoreText("Please wait..."), QString("Bitte warten …"));
    QCOMPARE(CoreText("Copying... LYR0001"), QString("Kopiere … LYR0001"));
    QCOMPARE(CoreText("Copying... "), QString("Kopiere … "));
    QCOMPARE(CoreText("not a listed text"), QString("not a listed text"));
    // Qt's own dialog buttons come from qtbase's German.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
  }

  // The program itself, started as a German user would: the connection pane
  // says no recorder was found, in German.
  void TheProgramFollowsTheEnvironment() {
    const lyr_test::TempDir dir;
    for (const auto& [variable, value] : std::initializer_list<std::pair<QString, QString>>{
             {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}) {
      QProcessEnvironment env = lyr_test::ManagerEnvironment(dir, ":97");
      for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(name);
      env.insert("LANG", "C");
      env.insert(variable, value);
      QProcess manager;
      manager.setProcessEnvironment(env);
      manager.setProcessChannelMode(QProcess::MergedChannels);
      manager.start(QString(LYR_TEST_BINARY_DIR) + "/src/app/lyr-manager", {});
      QByteArray out;
      QTRY_VERIFY_WITH_TIMEOUT((out += manager.readAll()).contains("frame: pane"), 20000);
      manager.terminate();
      QVERIFY(manager.waitForFinished(10000));
      out += manager.readAll();
      QVERIFY2(out.contains("frame: pane \"Kein LYR gefunden\""), qPrintable(variable + ": " + out));
    }
  }
};

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
