/*
 * Runs one job behind a modal dialog that shows a status line, a whole-job bar and, with two bars,
 * a current-file bar, and ends with a result code. The dialog's JobRunner drives everything: its
 * progressed signal feeds Show and its finished signal feeds Finish, which is the only place that
 * calls done. Cancel, Escape and the close box all lead to StartCancel, which asks the runner to
 * stop and keeps the dialog open until the job has finished. Start must come before exec, because
 * the close box can only be taken away while the window is still hidden.
 */
#include "gui/transfer/progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lyr {

CProgressDlg::CProgressDlg(QWidget* owner, const QString& title, int bars) : QDialog(owner) {
  setObjectName("progressDialog");
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName("statusText");
  status_->setTextFormat(Qt::PlainText);
  status_->setMinimumWidth(360);
  overall_ = new QProgressBar(this);
  overall_->setObjectName("overallBar");
  overall_->setRange(0, 100);
  file_ = new QProgressBar(this);
  file_->setObjectName("fileBar");
  file_->setRange(0, 100);
  // The current-file bar and its label are shown only when `bars` is exactly 2; any other count
  // shows the whole-job bar alone.
  file_->setVisible(bars == 2);
  cancel_button_ = new QPushButton(tr("Cancel"), this);
  cancel_button_->setObjectName("cancelButton");
  cancel_button_->setAutoDefault(false);
  file_label_ = new QLabel(this);
  file_label_->setObjectName("fileBarLabel");
  file_label_->setVisible(bars == 2);
  overall_label_ = new QLabel(this);
  overall_label_->setObjectName("overallBarLabel");
  layout->addWidget(status_);
  layout->addWidget(file_label_);
  layout->addWidget(file_);
  layout->addWidget(overall_label_);
  layout->addWidget(overall_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);
  // The runner is owned by the dialog, so its signals stop when the dialog goes away.
  runner_ = new JobRunner(this, JobBoxStyle{}, this);
  connect(cancel_button_, &QPushButton::clicked, this, &CProgressDlg::StartCancel);
  connect(runner_, &JobRunner::progressed, this, &CProgressDlg::Show);
  connect(runner_, &JobRunner::finished, this, &CProgressDlg::Finish);
}

bool CProgressDlg::Start(JobRunner::Job job, bool cancel_allowed) {
  // Called before exec, so the dialog is still hidden here and DisableCancel can also remove the
  // close box.
  if (!cancel_allowed) DisableCancel();
  return runner_->Start(std::move(job));
}

void CProgressDlg::Show(const JobProgress& progress) {
  if (cancelling_) return;  // "Terminating..." stays
  status_->setText(progress.status);
  overall_->setValue(progress.percent);
  file_->setValue(progress.file_percent);
  // Both labels are rebuilt on every report from the percentages the job gives.
  file_label_->setText(tr("Current file: %1").arg(file_pace_.Update(progress.file_percent)));
  overall_label_->setText(tr("Whole job: %1").arg(overall_pace_.Update(progress.percent)));
}

void CProgressDlg::DisableCancel() {
  if (cancel_disabled_) return;
  cancel_disabled_ = true;
  cancel_button_->setEnabled(false);
  // The close box goes with the Cancel button. Changing the window's flags
  // while it is shown would hide it (and end the modal loop), so a shown
  // window keeps its close box and ignores it.
  if (!isVisible()) setWindowFlag(Qt::WindowCloseButtonHint, false);
}

bool CProgressDlg::CancelEnabled() const { return cancel_button_->isEnabled(); }

void CProgressDlg::Finish(JobOutcome outcome) {
  // A second finished report is dropped, so done runs only once.
  if (finished_) return;
  finished_ = true;
  // The runner's questions are closed before the dialog ends, so none is left open behind it.
  runner_->Questions().Close();
  // kFailed, and any value the switch does not name, fall through to kJobFailed.
  switch (outcome) {
    case JobOutcome::kSucceeded:
      done(kJobSucceeded);
      return;
    case JobOutcome::kCancelled:
      done(kJobCancelled);
      return;
    case JobOutcome::kFailed:
      break;
  }
  done(kJobFailed);
}

void CProgressDlg::StartCancel() {
  // A second click, a click after the job has ended, or a click while Cancel is disabled does
  // nothing; DisableCancel below also sets cancel_disabled_, which blocks any repeat.
  if (cancelling_ || finished_ || cancel_disabled_) return;
  cancelling_ = true;
  // The flag first: the job takes its closed question for the cancel it is.
  runner_->Cancel();
  runner_->Questions().Close();
  status_->setText(tr("Terminating..."));
  DisableCancel();
}

// Escape does not close the dialog; it only starts the cancel, and the dialog closes once Finish
// runs.
void CProgressDlg::reject() { StartCancel(); }

void CProgressDlg::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open until the job reports its end.
  event->ignore();
  StartCancel();
}

int RunProgressDialog(QWidget* owner, JobRunner::Job job, const QString& title, int bars, bool cancel_allowed,
                      QPointer<CProgressDlg>* running) {
  CProgressDlg dialog(owner, title, bars);
  // When the runner does not start, the dialog is never shown and the call fails at once.
  if (!dialog.Start(std::move(job), cancel_allowed)) return kJobFailed;
  // `running` points at the dialog only while exec runs; the caller can use it to cancel from
  // outside.
  if (running != nullptr) *running = &dialog;
  const int result = dialog.exec();
  if (running != nullptr) *running = nullptr;
  // Only the two known codes pass through; any other exec result becomes kJobFailed.
  if (result == kJobCancelled) return kJobCancelled;
  return result == kJobSucceeded ? kJobSucceeded : kJobFailed;
}

}  // namespace lyr
