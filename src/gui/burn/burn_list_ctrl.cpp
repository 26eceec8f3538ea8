/*
 * Shows one folder of a burn layout as a flat three-column list: folder rows first, then file
 * rows. Each row keeps its entry number in Qt::UserRole, with 0 marking a folder, and the name the
 * layout holds in kNameRole. Every add, new folder, delete, rename or folder switch goes through a
 * burn::BurnLayout built over tree_ first, and the rows change only when the layout accepts. While
 * code writes rows, filling_ is set so that OnItemChanged reacts only to the user's edits.
 */
#include "gui/burn/burn_list_ctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

#include "gui/transfer/copy_hdd_page.h"
#include "platform/last_error.h"

namespace lyr {
namespace {

// Holds the name the layout last accepted, because column 0's text already holds the typed name
// when itemChanged fires; an edit is compared with it and rolled back to it.
constexpr int kNameRole = Qt::UserRole + 1;  // the name the tree holds

// Drops everything from the last dot: "clip.ts" gives "clip", "a.b.c" gives "a.b", a name without
// a dot comes back unchanged and ".x" becomes empty.
std::string CutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool SameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

CBurnListBase::CBurnListBase(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(3);
  setHeaderLabels({tr("Name"), tr("Duration"), tr("Size")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The last column is not stretched because resizeEvent sets all three widths itself.
  header()->setStretchLastSection(false);
}

void CBurnListBase::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // Equal thirds of the viewport: 601 pixels give 200 per column, leaving one pixel unused.
  const int third = viewport()->width() / 3;
  for (int c = 0; c < 3; ++c) setColumnWidth(c, third);
}

burn::BURN_FILE BurnFileFromRecord(const RecordingRecord& record) {
  burn::BURN_FILE file;
  file.entry = record.Entry();
  file.duration = RecordingDurationSeconds(record);
  file.size = record.DataSize();
  file.name = CutExtension(record.Name());
  return file;
}

// Hours don't wrap: 3725 seconds gives "01:02:05", and 360000 seconds gives "100:00:00".
QString DurationText(uint32_t seconds) {
  return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                           static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

CListCtrlBurnData::CListCtrlBurnData(QWidget* parent) : CBurnListBase(parent) {
  setObjectName("burnList");
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  connect(this, &QTreeWidget::itemChanged, this, &CListCtrlBurnData::OnItemChanged);
  connect(this, &QTreeWidget::itemDoubleClicked, this, &CListCtrlBurnData::OnDoubleClicked);
}

QTreeWidgetItem* CListCtrlBurnData::AddFolderRow(const std::string& name, int at) {
  // filling_ keeps the itemChanged signals from setText and insertion away from the rename
  // handling; a negative at appends the row.
  filling_ = true;
  auto* item = new QTreeWidgetItem;
  item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));  // image 3
  item->setText(0, QString::fromStdString(name));
  item->setData(0, kNameRole, QString::fromStdString(name));
  item->setText(1, tr("FOLDER"));
  // Entry 0 is what NewFolder, DeleteSelected, OnItemChanged and OnDoubleClicked test to treat the
  // row as a folder.
  item->setData(0, Qt::UserRole, 0u);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  if (at < 0)
    addTopLevelItem(item);
  else
    insertTopLevelItem(at, item);
  filling_ = false;
  return item;
}

QTreeWidgetItem* CListCtrlBurnData::AddFileRow(const burn::BURN_FILE& file) {
  filling_ = true;
  auto* item = new QTreeWidgetItem;
  item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));  // image 5
  item->setText(0, QString::fromStdString(file.name));
  item->setData(0, kNameRole, QString::fromStdString(file.name));
  item->setText(1, DurationText(file.duration));
  item->setText(2, SizeText(file.size));  // in MB, as on the HDD page
  item->setData(0, Qt::UserRole, file.entry);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  addTopLevelItem(item);
  filling_ = false;
  return item;
}

bool CListCtrlBurnData::AddRecording(const burn::BURN_FILE& file) {
  // The layout may store the file under another name, and the row shows the returned name rather
  // than file.name; on failure no row is added.
  const Result<std::string> added = burn::BurnLayout(tree_).AddFile("", file);
  if (!added) return false;
  burn::BURN_FILE shown = file;
  shown.name = added.value();
  AddFileRow(shown);
  emit layoutChanged();
  return true;
}

void CListCtrlBurnData::NewFolder() {
  const Result<std::string> made = burn::BurnLayout(tree_).CreateFolder("New Directory");
  if (!made) return;
  const std::string& final_name = made.value();
  // Folder rows come before file rows, so counting the leading rows with entry 0 gives the slot
  // after the last folder: with two folders and three files, the new folder goes to index 2.
  int folders = 0;
  while (folders < topLevelItemCount() && topLevelItem(folders)->data(0, Qt::UserRole).toUInt() == 0)
    ++folders;
  QTreeWidgetItem* item = AddFolderRow(final_name, folders);
  setCurrentItem(item);
  // Opens the editor at once; the name the user commits reaches the layout through OnItemChanged.
  editItem(item, 0);
}

void CListCtrlBurnData::DeleteSelected() {
  QList<QTreeWidgetItem*> rows = selectedItems();
  // Handles the selection from the bottom row up. A file the layout won't delete, or a folder the
  // user doesn't confirm, keeps its row, and the other rows are still processed.
  std::sort(rows.begin(), rows.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return indexOfTopLevelItem(a) > indexOfTopLevelItem(b);
  });
  bool changed = false;
  for (QTreeWidgetItem* item : rows) {
    const uint32_t entry = item->data(0, Qt::UserRole).toUInt();
    const QString name = item->data(0, kNameRole).toString();
    if (entry != 0) {
      if (!burn::BurnLayout(tree_).DeleteFile("", entry)) continue;
    } else {
      const QString text = tr("Are you sure to remove the \"%1\" folder?").arg(name);
      if (QMessageBox::question(this, tr("Warning"), text, QMessageBox::Yes | QMessageBox::No) !=
          QMessageBox::Yes)
        continue;
      if (!burn::BurnLayout(tree_).DeleteFolder(name.toStdString())) continue;
    }
    delete item;
    changed = true;
  }
  // One signal for the whole batch, and none if no row was removed.
  if (changed) emit layoutChanged();
}

bool CListCtrlBurnData::ShowFolder(const std::string& path) {
  if (!burn::BurnLayout(tree_).SetCurrentFolder(path)) return false;
  RefillRows();
  emit layoutChanged();
  return true;
}

// Rebuilds the rows from the layout's current folder, with folders first, which keeps the order
// that NewFolder counts on.
void CListCtrlBurnData::RefillRows() {
  clear();
  const burn::BURN_FOLDER& folder = tree_.CurrentFolder();
  for (const auto& child : folder.children) AddFolderRow(child->name);
  for (const auto& file : folder.files) AddFileRow(file);
}

void CListCtrlBurnData::Clear() {
  clear();
  tree_.Clear();
  emit layoutChanged();
}

void CListCtrlBurnData::RenameRow(QTreeWidgetItem* item) {
  if (item != nullptr) editItem(item, 0);
}

void CListCtrlBurnData::OnItemChanged(QTreeWidgetItem* item, int column) {
  // Ignores rows written by code and edits to other columns. restore sets filling_ so that its own
  // setText doesn't come back here.
  if (filling_ || column != 0) return;
  const QString old_name = item->data(0, kNameRole).toString();
  const QString typed = item->text(0);
  auto restore = [&](const QString& text) {
    filling_ = true;
    item->setText(0, text);
    filling_ = false;
  };
  // An empty name, a row without a held name, or a change of case only is reverted without asking
  // the layout, so "Clip" to "clip" never reaches it.
  if (typed.isEmpty() || old_name.isEmpty() || SameIgnoringCase(typed, old_name)) {
    restore(old_name);
    return;
  }
  // The extension is not the user's to set.
  const std::string new_name = CutExtension(typed.toStdString());
  const uint32_t entry = item->data(0, Qt::UserRole).toUInt();
  burn::BurnLayout layout(tree_);
  // Entry 0 picks the folder rename; a file is named by both its old name and its entry.
  const Status renamed = entry == 0 ? layout.RenameFolder(old_name.toStdString(), new_name)
                                    : layout.RenameFile(old_name.toStdString(), entry, new_name);
  // When the layout refuses, the text goes back to the held name and the error code picks the
  // message.
  if (!renamed) {
    restore(old_name);
    ShowRenameError(old_name.toStdString(), renamed.error().code);
    return;
  }
  // The accepted name is written to both the text and kNameRole, so the next edit is compared
  // against it.
  filling_ = true;
  item->setText(0, QString::fromStdString(new_name));
  item->setData(0, kNameRole, QString::fromStdString(new_name));
  filling_ = false;
}

void CListCtrlBurnData::ShowRenameError(const std::string& old_name, uint32_t code) {
  QString text;
  // Only these three codes show a box; any other refusal only reverts the text.
  switch (code) {
    case 3:
      text = tr("the path can't be found!");
      break;
    case 10:
      text = tr("The name can't have one of the chars \\ / : * ? \" < > |");
      break;
    case 183:
      text = tr("Can't rename \"%1\":The name is in used. Please choose another name.")
                 .arg(QString::fromStdString(old_name));
      break;
    default:
      return;
  }
  QMessageBox::critical(this, tr("Error"), text);
}

void CListCtrlBurnData::OnDoubleClicked(QTreeWidgetItem* item) {
  // Only folder rows react, emitting the held name; double-clicking a file does nothing.
  if (item == nullptr || item->data(0, Qt::UserRole).toUInt() != 0) return;
  emit openFolder(item->data(0, kNameRole).toString());
}

void CListCtrlBurnData::contextMenuEvent(QContextMenuEvent* event) {
  // The event position is in widget coordinates, while itemAt expects viewport coordinates.
  QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos()));
  QMenu menu(this);
  menu.setObjectName("BURNLIST_OPER");
  QAction* rename = menu.addAction(tr("Rename"));
  rename->setData(kRenameCommand);
  QAction* remove = menu.addAction(tr("Delete"));
  remove->setData(kDeleteCommand);
  // Rename needs a row under the pointer; Delete acts on the whole selection, not only on the
  // clicked row.
  rename->setEnabled(item != nullptr);
  remove->setEnabled(!selectedItems().isEmpty());
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == rename)
    RenameRow(item);
  else if (chosen == remove)
    DeleteSelected();
}

void CListCtrlBurnData::keyPressEvent(QKeyEvent* event) {
  // While a name is being edited, Delete goes to the editor instead of removing rows.
  if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
    DeleteSelected();
    return;
  }
  CBurnListBase::keyPressEvent(event);
}

}  // namespace lyr
