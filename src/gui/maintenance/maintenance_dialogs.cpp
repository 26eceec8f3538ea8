/*
 * Asks the confirmation questions of the maintenance commands and runs the firmware update as a
 * job on a worker thread. RunConfirmation shows a confirm dialog and, for the format question
 * only, watches for a hidden key combination that turns the answer into a hidden format.
 * CFirmwareUpdateRunner picks the image file, shows a window-modal progress dialog, and starts a
 * job that loads the file, asks once, then writes. The job's outcome goes into a shared atomic.
 * JobRunner's progress and end signals drive the dialog and, at the end, the finished signal that
 * reports that outcome.
 */
#include "gui/maintenance/maintenance_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>

#include "gui/common/confirm_dialog.h"
#include "gui/common/core_text.h"
#include "maintenance/memory_maintenance.h"

namespace lyr {
namespace {

// Only marked for translation here, under the runner's own context, so that tr() in Start finds it
// and the title follows the interface language.
constexpr char kUpdateQuestionTitle[] = QT_TRANSLATE_NOOP("lyr::CFirmwareUpdateRunner", "UPDATE FIRMWARE");

// Watches the keys meant for the dialog or its children before they are
// dispatched; the combination closes the dialog as cancelled.
class HiddenFormatKeys final : public QObject {
 public:
  // Parented to the dialog, so the filter is deleted with it when the dialog leaves scope.
  explicit HiddenFormatKeys(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}
  bool pressed = false;

 protected:
  // Installed on the whole application, it sees each key press before the focused child does;
  // presses aimed at other windows pass through. Only Ctrl, Shift, Alt and Meta are compared, so a
  // keypad modifier does not spoil the match. Returning true swallows the press.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || (widget != dialog_ && !dialog_->isAncestorOf(widget))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() != kHiddenFormatKey || held != kHiddenFormatModifiers) return false;
    pressed = true;
    dialog_->reject();
    return true;
  }

 private:
  QDialog* dialog_;
};

// "Name (*.a)|*.a|..." as Qt's filter list "Name (*.a);;...".
QString QtFilter(const char* pairs) {
  // "Images (*.bin)|*.bin|All (*.*)|*.*" gives four parts; the even ones, the names, become
  // "Images (*.bin);;All (*.*)".
  const QStringList parts = QString::fromLatin1(pairs).split('|', Qt::SkipEmptyParts);
  QStringList names;
  // The bound i + 1 < size drops a trailing name that has no pattern after it.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
  return names.join(";;");
}

}  // namespace

ConfirmAnswer RunConfirmation(QWidget* parent, const QString& title, const QString& prompt,
                              const QString& information) {
  CConfirmDialog dialog(CoreText(title.toStdString()), CoreText(prompt.toStdString()), information, parent);
  HiddenFormatKeys* keys = nullptr;
  // Compared with the untranslated title, since the caller passes the key and CoreText translates
  // it.
  if (title == QLatin1String(kFormatTitle)) {
    keys = new HiddenFormatKeys(&dialog);
    qApp->installEventFilter(keys);
  }
  const int result = dialog.exec();
  // The filter is taken off before the dialog, its parent, is destroyed at the end of this
  // function.
  if (keys != nullptr) {
    qApp->removeEventFilter(keys);
    // The hidden combination wins over the dialog's result, which its reject() left as cancelled.
    if (keys->pressed) return ConfirmAnswer::kHiddenFormat;
  }
  return result == CConfirmDialog::kYes ? ConfirmAnswer::kYes : ConfirmAnswer::kCancelled;
}

// ---- firmware update -------------------------------------------------------

CFirmwareUpdateRunner::CFirmwareUpdateRunner(RecorderLink& link, QWidget* parent)
    : QObject(parent), link_(link), parent_(parent) {
  JobBoxStyle boxes;
  boxes.message_name = "maintenanceMessage";
  runner_ = new JobRunner(parent, boxes, this);
  connect(runner_, &JobRunner::progressed, this, &CFirmwareUpdateRunner::OnProgress);
  connect(runner_, &JobRunner::finished, this, &CFirmwareUpdateRunner::OnEnded);
}

namespace {
std::function<QString(QWidget*)>& FileChooser() {
  // A single chooser shared by every runner; once set, ChooseFile calls it instead of showing a
  // dialog.
  static std::function<QString(QWidget*)> chooser;
  return chooser;
}
}  // namespace

QFileDialog* CFirmwareUpdateRunner::MakeFileDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, CoreText(kUpdateOpenTitle), QString(), QtFilter(kUpdateFileFilter));
  dialog->setObjectName("updateFileDialog");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  return dialog;
}

void CFirmwareUpdateRunner::SetFileChooser(std::function<QString(QWidget*)> chooser) {
  FileChooser() = std::move(chooser);
}

QString CFirmwareUpdateRunner::ChooseFile(QWidget* parent) {
  if (FileChooser()) return FileChooser()(parent);
  // Owned here and deleted on each return; a cancelled dialog or an empty selection yields an
  // empty path.
  std::unique_ptr<QFileDialog> dialog(MakeFileDialog(parent));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

bool CFirmwareUpdateRunner::Start(const QString& path, uint16_t recorder_firmware) {
  if (runner_->Running()) return false;
  // An empty cancel text leaves the dialog without a Cancel button, since the write cannot be
  // stopped from here.
  progress_ = new QProgressDialog(tr("Writing the firmware"), QString(), 0, 100, parent_);
  progress_->setObjectName("updateProgress");
  progress_->setWindowTitle(tr("Update"));
  progress_->setWindowModality(Qt::WindowModal);
  // Shown at once, and neither closed nor reset at 100, so it stays until OnEnded deletes it.
  progress_->setMinimumDuration(0);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setValue(0);
  progress_->show();
  RecorderLink* link = &link_;
  // Shared with the job, which writes the outcome on the worker thread, while OnEnded reads it on
  // the GUI thread after the job is done.
  std::shared_ptr<std::atomic<int>> outcome = outcome_;
  const std::string file = path.toStdString();
  // Thousandths of the number become the minor part: 1234 gives "V1.234", 2005 gives "V2.005".
  const QString firmware = QString::asprintf("V%d.%03d", recorder_firmware / 1000, recorder_firmware % 1000);
  // The question's texts are made here: the job runs on a worker thread.
  const std::string title = tr(kUpdateQuestionTitle).toStdString();
  const QString prompt = tr("The recorder's firmware %1 is replaced by the image of %2 (%3 bytes).");
  const std::string warning = tr("Do not unplug the recorder before the update ends.").toStdString();
  const bool started = runner_->Start([link, outcome, file, recorder_firmware, title, prompt, firmware, path,
                                       warning](JobReporter& reporter) {
    // The file is checked first; then the user is asked once, knowing what
    // replaces what, before anything is written.
    LoadedUpdate loaded = LoadUpdateFile(file, reporter);
    // The prompt's arguments are filled in here because the image size is known only once the file
    // is loaded.
    if (loaded.outcome == FirmwareUpdateOutcome::kUpdated &&
        !reporter.Confirm(
            title, prompt.arg(firmware, path, QString::number(loaded.image.size())).toStdString(), warning))
      loaded.outcome = FirmwareUpdateOutcome::kCancelled;
    if (loaded.outcome == FirmwareUpdateOutcome::kUpdated)
      loaded.outcome = SendFirmwareImage(*link, recorder_firmware, loaded.image, reporter);
    *outcome = static_cast<int>(loaded.outcome);
    return true;
  });
  // When the runner refuses the job, no progress dialog is left behind for OnProgress or OnEnded
  // to find.
  if (!started) {
    delete progress_;
    progress_ = nullptr;
  }
  return started;
}

void CFirmwareUpdateRunner::OnProgress(const JobProgress& progress) {
  if (progress_ == nullptr) return;
  progress_->setValue(progress.percent);
  // Below 50 % the label reads writing; from 50 % on, verifying.
  progress_->setLabelText(progress.percent < 50 ? tr("Writing the firmware") : tr("Verifying the firmware"));
}

void CFirmwareUpdateRunner::OnEnded() {
  delete progress_;
  progress_ = nullptr;
  emit finished(static_cast<FirmwareUpdateOutcome>(outcome_->load()));
}

}  // namespace lyr
