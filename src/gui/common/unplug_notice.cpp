/*
 * Builds and shows the notice that follows an unplug in the middle of a job. The text depends on
 * which job was cut short; the files kept on the PC are listed when any are given, and some jobs
 * also say when none are. The box opens without blocking, is deleted when closed, and its one-line
 * text is traced.
 */
#include "gui/common/unplug_notice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include "gui/common/job_questions.h"
#include "platform/trace.h"

namespace lyr {
namespace {
// QT_TRANSLATE_NOOP only marks the caption; Tr translates it when the box is built.
constexpr char kCaption[] = QT_TRANSLATE_NOOP("lyr::UnplugNotice", "LYR unplugged");

QString Tr(const char* text) { return QCoreApplication::translate("lyr::UnplugNotice", text); }
}  // namespace

QString UnplugNoticeText(InterruptedJob job, const QStringList& kept) {
  QString text;
  // Decides whether an empty list still earns the "Nothing was kept" line; delete, playback and
  // the burn's marking step clear it. A non-empty list is shown for any job.
  bool says_kept = true;
  switch (job) {
    case InterruptedJob::kCopy:
      text = Tr(QT_TRANSLATE_NOOP("lyr::UnplugNotice", "The LYR was unplugged during the copy."));
      break;
    case InterruptedJob::kDelete:
      text = Tr(QT_TRANSLATE_NOOP("lyr::UnplugNotice",
                                  "The LYR was unplugged during the delete. Plug it in again to see which "
                                  "recordings it still holds."));
      says_kept = false;
      break;
    case InterruptedJob::kPlayback:
      text = Tr(
          QT_TRANSLATE_NOOP("lyr::UnplugNotice", "The LYR was unplugged during playback. Playback stopped."));
      says_kept = false;
      break;
    case InterruptedJob::kBurnDownload:
      text = Tr(
          QT_TRANSLATE_NOOP("lyr::UnplugNotice",
                            "The LYR was unplugged while the recordings were being downloaded for the burn. "
                            "The disc was not written."));
      break;
    case InterruptedJob::kBurnMarks:
      text = Tr(
          QT_TRANSLATE_NOOP("lyr::UnplugNotice",
                            "The LYR was unplugged during the burn. The disc was written, but the recordings "
                            "could not be marked as copied because the LYR is gone."));
      says_kept = false;
      break;
  }
  if (!kept.isEmpty()) {
    text += "\n\n" + Tr(QT_TRANSLATE_NOOP("lyr::UnplugNotice", "Kept on the PC:"));
    for (const QString& file : kept) text += "\n    " + file;
  } else if (says_kept) {
    text += "\n\n" + Tr(QT_TRANSLATE_NOOP("lyr::UnplugNotice", "Nothing was kept on the PC."));
  }
  return text;
}

void ShowUnplugNotice(QWidget* owner, InterruptedJob job, const QStringList& kept) {
  auto* box = new QMessageBox(QMessageBox::Information, Tr(kCaption), UnplugNoticeText(job, kept),
                              QMessageBox::Ok, owner);
  box->setObjectName("unplugNoticeBox");
  // box->text() returns a copy, so the newline replacement below keeps the trace on one line
  // without touching the box.
  QString line = box->text();
  Trace("notice: \"%s\"\n", line.replace('\n', ' ').toUtf8().constData());
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Widens the box so the caption is not cut off.
  FitCaption(box);
  box->open();
}

}  // namespace lyr
