/*
 * The base of the settings pages. It owns the body widget and an optional Apply button. Its
 * changed and busy flags decide whether Apply is enabled and whether the title carries the not-set
 * mark. It registers with the recorder model between a non-spontaneous show and hide, and on each
 * such show calls LoadFromModel and then Show.
 */
#include "gui/settings/settings_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lyr {

CSettingsPage::CSettingsPage(lyr::RecorderModel& model, lyr::RecorderLink& link, lyr::TaskQueue& worker,
                             const QString& title, bool has_apply, QWidget* parent)
    : QDialog(parent), recorder_model_(model), link_(link), title_(title.left(256)), worker_(worker) {
  setWindowTitle(title_);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  body_ = new QWidget(this);
  layout->addWidget(body_);
  if (has_apply) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(tr("Apply"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setAutoDefault(false);
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    buttons->addWidget(apply_);
    layout->addLayout(buttons);
  }
  // With changed_ false, a new Apply button starts disabled.
  UpdateApply();
}

// A page destroyed while shown is still registered, so it deregisters here too.
CSettingsPage::~CSettingsPage() { recorder_model_.RemoveListener(this); }

void CSettingsPage::MarkChanged() {
  changed_ = true;
  setWindowTitle(title_ + tr(kNotSetMark));
  UpdateApply();
}

void CSettingsPage::MarkClean() {
  changed_ = false;
  setWindowTitle(title_);
  UpdateApply();
}

void CSettingsPage::UpdateApply() {
  if (apply_ != nullptr) apply_->setEnabled(changed_ && !busy_);
}

void CSettingsPage::SetBusy(bool busy) {
  // Repeating the same value emits nothing, so busyChanged fires only on a real change.
  if (busy == busy_) return;
  busy_ = busy;
  body_->setEnabled(!busy);
  if (busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
  UpdateApply();
  emit busyChanged(busy);
}

void CSettingsPage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // restored from minimised: keep the edits
  emit pageShown(page_index_);
  recorder_model_.AddListener(this);
  LoadFromModel();
  Show();
  // MarkClean comes last, so the page opens with the plain title and Apply disabled, whatever the
  // loading steps marked.
  MarkClean();
}

void CSettingsPage::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  emit pageHidden(page_index_);
  recorder_model_.RemoveListener(this);
}

bool CSettingsPage::event(QEvent* event) {
  // Activating a page that is already visible emits pageShown again, not only on the first show.
  if (event->type() == QEvent::WindowActivate && isVisible()) emit pageShown(page_index_);
  return QDialog::event(event);
}

}  // namespace lyr
