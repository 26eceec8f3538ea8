/*
 * A modal dialog for the temporary-files folder. The read-only line edit shows folder_, Browse
 * replaces it through a directory chooser, and Apply emits the current folder without closing. Run
 * builds the dialog on the stack and passes each applied folder to a callback until the dialog
 * closes.
 */
#include "gui/settings/setting_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lyr {

CSettingDialog::CSettingDialog(const QString& folder, QWidget* parent) : QDialog(parent), folder_(folder) {
  setObjectName(QStringLiteral("setting_dialog"));
  setWindowTitle(tr("SETTING"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("Temporary Files"), this), 0, 0, 1, 2);
  edit_ = new QLineEdit(folder_, this);
  edit_->setObjectName(QStringLiteral("temporary_files"));
  edit_->setReadOnly(true);
  // Leaves room for about 48 average characters of path.
  edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
  grid->addWidget(edit_, 1, 0);
  auto* browse = new QPushButton(tr("Browse"), this);
  browse->setObjectName(QStringLiteral("browse"));
  browse->setAutoDefault(false);
  grid->addWidget(browse, 1, 1);
  auto* apply = new QPushButton(tr("Apply"), this);
  apply->setObjectName(QStringLiteral("apply"));
  apply->setAutoDefault(false);
  grid->addWidget(apply, 2, 1);
  connect(browse, &QPushButton::clicked, this, &CSettingDialog::Browse);
  // Apply sends folder_ as it stands, changed or not, and may be pressed any number of times.
  connect(apply, &QPushButton::clicked, this, [this] { emit applied(folder_); });
}

void CSettingDialog::Browse() {
  // getExistingDirectory runs its own event loop, so a second Browse can arrive while the first is
  // still open; the flag drops it.
  if (browsing_) return;
  browsing_ = true;
  emit busyChanged(true);
  const QString chosen = QFileDialog::getExistingDirectory(this, tr(kBrowseTitle), folder_);
  browsing_ = false;
  emit busyChanged(false);
  // A cancelled browse leaves the folder as it was.
  if (chosen.isEmpty()) return;
  folder_ = chosen;
  edit_->setText(folder_);
}

void CSettingDialog::CloseBrowser() {
  // Each child file dialog is rejected, with the same outcome as pressing Cancel in it.
  for (QFileDialog* browser : findChildren<QFileDialog*>()) browser->reject();
}

void CSettingDialog::Run(QWidget* parent, const QString& folder,
                         const std::function<void(const QString&)>& apply) {
  CSettingDialog dialog(folder, parent);
  // Capturing apply by reference holds because the dialog, and so the connection, ends before Run
  // returns.
  connect(&dialog, &CSettingDialog::applied, &dialog, [&apply](const QString& f) { apply(f); });
  dialog.exec();
}

}  // namespace lyr
