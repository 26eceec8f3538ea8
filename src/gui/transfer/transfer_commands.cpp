/*
 * Runs the copy and delete jobs through RunProgressDialog on the shared job queue, keeps the copy
 * results, and re-reads the recorder model on a worker after a delete. It also decides when to
 * show the unplug notice. A recorder that leaves while a dialog is open only sets a flag, and
 * JobEnded reports it after the dialog. A failed job starts a timer, and an unplug heard within
 * kUnplugAfterFailureMs of it is reported at once by RecorderLeft.
 */
#include "gui/transfer/transfer_commands.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <memory>

#include "gui/common/core_text.h"
#include "gui/common/task_queue.h"
#include "gui/common/unplug_notice.h"
#include "gui/transfer/progress_dialog.h"
#include "platform/trace.h"
#include "settings/recorder_model.h"

namespace lyr {
namespace {
// Two bars make the progress dialog show the current-file bar as well.
constexpr int kCopyBars = 2;
constexpr int kDeleteBars = 1;
constexpr char kCopyTicksQuestion[] =
    QT_TRANSLATE_NOOP("lyr::CTransferCommands", "Copy the highlighted recordings?");

// A Yes/No warning with the selection under the question; No is the default.
bool AskAbout(QWidget* owner, const QString& caption, const QString& question, const QString& name,
              const RecordingSelection* selection) {
  QMessageBox box(QMessageBox::Warning, caption, question, QMessageBox::Yes | QMessageBox::No, owner);
  box.setObjectName(name);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  // With no selection, the box shows the question alone.
  if (selection != nullptr) box.setInformativeText(DescribeSelection(*selection));
  Trace("transfer: asked \"%s\" about \"%s\"\n", question.toUtf8().constData(),
        box.informativeText().toUtf8().constData());
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

CTransferCommands::CTransferCommands(RecorderLink& link, RecorderModel& model, TaskQueue* worker,
                                     QWidget* owner, QObject* parent)
    : QObject(parent), link_(link), model_(model), worker_(worker), owner_(owner) {}

int CTransferCommands::CopyAndSave(const std::vector<uint32_t>& entries, const CopyOptions& options,
                                   const RecordingSelection* selection) {
  // Ticks that look like the choice but are not: the user says which counts.
  if (selection != nullptr && !selection->ticked_left.isEmpty() &&
      !AskAbout(owner_, tr("Warning"), tr(kCopyTicksQuestion), "copyQuestion", selection))
    return 0;
  queue_.Clear();
  queue_.entries.assign(entries.begin(), entries.end());
  CopyOptions copy = options;
  // The folder gets its separator on this copy only; the caller's options stay as they were.
  copy.folder = WithTrailingSeparator(copy.folder);
  results_.clear();
  // The job reaches these members through raw pointers. RunProgressDialog blocks here until the
  // dialog ends, and in the shown dialog that happens only after the runner has finished.
  RecorderLink* link = &link_;
  JobQueue* queue = &queue_;
  std::vector<CopyResult>* results = &results_;
  const int result = RunProgressDialog(
      owner_,
      [link, queue, copy, results](JobReporter& reporter) {
        return CopyJob(*link, *queue, copy, reporter, results);
      },
      CoreText(kJobTitle), kCopyBars, true, &running_);
  Trace("transfer: copy of %zu recordings ended with %d\n", entries.size(), result);
  // Failed means neither succeeded nor cancelled, so a cancelled job never arms the unplug timer.
  JobEnded(true, result != kJobSucceeded && result != kJobCancelled);
  emit copyFinished(result == kJobSucceeded   ? JobOutcome::kSucceeded
                    : result == kJobCancelled ? JobOutcome::kCancelled
                                              : JobOutcome::kFailed);
  return result;
}

std::vector<uint32_t> CTransferCommands::Delete(const std::vector<uint32_t>& entries,
                                                const RecordingSelection* selection) {
  if (!AskAbout(owner_, CoreText(kDeleteQuestionCaption), CoreText(kDeleteQuestion), "deleteQuestion",
                selection))
    return {};
  queue_.Clear();
  queue_.entries.assign(entries.begin(), entries.end());
  RecorderLink* link = &link_;
  JobQueue* queue = &queue_;
  const int result = RunProgressDialog(
      owner_, [link, queue](JobReporter& reporter) { return DeleteJob(*link, *queue, reporter); },
      CoreText(kJobTitle), kDeleteBars, true, &running_);
  JobEnded(false, result != kJobSucceeded && result != kJobCancelled);
  // The done list is copied before the signal and the re-read, so the returned value is the one
  // the signal carried.
  std::vector<uint32_t> done = queue_.done;
  emit deleteFinished(done);
  RefreshModel();
  return done;
}

namespace {
// How long after a failed job an unplug is still taken as its cause: the disk
// watch hears of the removal a moment after the link broke on it.
constexpr qint64 kUnplugAfterFailureMs = 5000;
}  // namespace

bool CTransferCommands::RecorderLeft() {
  // While a dialog is open, the unplug is only noted; JobEnded tells it after the dialog closes.
  if (!running_.isNull()) {
    recorder_left_ = true;
    return true;
  }
  // For example, with a failure at t, an unplug at t+3000 ms is told now, but one at t+6000 ms
  // returns false. The timer is then invalidated, so a second unplug is not told again.
  if (!failed_.isValid() || failed_.elapsed() > kUnplugAfterFailureMs) return false;
  failed_.invalidate();
  recorder_left_ = true;
  TellIfRecorderLeft(failed_copy_);
  return true;
}

void CTransferCommands::JobEnded(bool copy, bool failed) {
  // Each job clears the previous failure first. The timer starts only when this job failed and no
  // unplug is already pending, because a pending one is told right below.
  failed_.invalidate();
  if (failed && !recorder_left_) {
    failed_copy_ = copy;
    failed_.start();
  }
  TellIfRecorderLeft(copy);
}

void CTransferCommands::TellIfRecorderLeft(bool copy) {
  if (!recorder_left_) return;
  recorder_left_ = false;
  ShowUnplugNotice(owner_, copy ? InterruptedJob::kCopy : InterruptedJob::kDelete,
                   copy ? KeptFiles(results_) : QStringList());
}

QStringList KeptFiles(const std::vector<CopyResult>& results) {
  QStringList kept;
  for (const CopyResult& r : results) {
    // Copied and MarkFailed rows list the target file, WriteFailed and ReadFailed list the partial
    // file marked incomplete, and every other outcome adds nothing.
    switch (r.outcome) {
      case CopyOutcome::Copied:
      case CopyOutcome::MarkFailed:
        kept << QString::fromStdString(r.paths.target);
        break;
      case CopyOutcome::WriteFailed:
      case CopyOutcome::ReadFailed:
        kept << QString::fromStdString(PartialPath(r.paths.target)) +
                    QCoreApplication::translate("lyr::CTransferCommands", " (incomplete)");
        break;
      default:
        break;
    }
  }
  return kept;
}

bool CTransferCommands::IsBusy() const { return !running_.isNull(); }

void CTransferCommands::Stop() {
  // reject goes through StartCancel, so the dialog stays until its job ends and IsBusy stays true
  // until then.
  if (!running_.isNull()) running_->reject();
}

void CTransferCommands::RefreshModel() {
  // With no worker there is no re-read and no modelRefreshed.
  if (worker_ == nullptr) return;
  // The memory figures changed: re-read the records on the worker, on a
  // copy, and take them here.
  auto records = std::make_shared<RecorderModel>();
  // The worker refreshes a copy, so model_ itself is only touched back on this object's thread.
  records->AdoptRecords(model_);
  RecorderLink* link = &link_;
  QPointer<CTransferCommands> self(this);
  worker_->Post([link, records, self] {
    records->Refresh(*link);
    QMetaObject::invokeMethod(
        self.data(),
        [self, records] {
          // The guard skips the hand-over when this object was destroyed while the worker was
          // still reading.
          if (self.isNull()) return;
          self->model_.AdoptRecords(*records);
          self->model_.NotifyListeners(nullptr);
          emit self->modelRefreshed();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace lyr
