/*
 * A tab that picks a local destination folder and the export options for copying. CLocationCombo
 * lists the mounted places plus the current path and its parents. CLocalFileList shows a folder's
 * contents. Both emit openFolder to CDlgCopyHDD, which browses the folder, updates the combo and
 * stores the path in the profile. File-system reads run through ReadOffGuiThread with a time
 * bound, a ticket drops stale answers, and a watcher triggers a delayed re-read after changes. The
 * format combos and the SHA1 box are loaded from the profile's common section and written back on
 * each change; Options() gathers them with the folder.
 */
#include "gui/transfer/copy_hdd_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "gui/common/core_text.h"
#include "gui/transfer/file_system_read.h"
#include "settings/profile_file.h"
#include "transfer/local_folder.h"

namespace lyr {
namespace {
constexpr char kCommonSection[] = "common";
constexpr char kCopyPathKey[] = "Copy_Path";
constexpr char kPcmFormatKey[] = "Copy_PCM_Format";
constexpr char kMpegFormatKey[] = "Copy_MPEG_Format";
constexpr char kSha1Key[] = "Copy_SHA1";
// Passed to ReadProfileString as the buffer length for the stored path.
constexpr size_t kPathBuffer = 260;
// Directory-change notifications that come within this many milliseconds of each other lead to one
// re-read, because starting the running single-shot timer restarts it.
constexpr int kRereadDelayMs = 200;
// Marked in the CDlgCopyHDD context, so tr() in that class finds it.
constexpr char kNewFolderName[] = QT_TRANSLATE_NOOP("lyr::CDlgCopyHDD", "New Folder");

// Roles of the list's first column and the combo's items.
constexpr int kIsFolderRole = Qt::UserRole;
constexpr int kBytesRole = Qt::UserRole + 1;
// Shares its value with kBytesRole; kBytesRole is set on list rows, this role on combo items.
constexpr int kTransientRole = Qt::UserRole + 1;  // the combo's current path and its parents
// Holds a place's plain label so SetAnswering can rebuild the item text.
constexpr int kLabelRole = Qt::UserRole + 2;      // the combo's label of a volume

// Folders stay above files whichever way the list is sorted; sizes sort by
// bytes.
class FileRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const bool folder = data(0, kIsFolderRole).toBool();
    const bool other_folder = other.data(0, kIsFolderRole).toBool();
    const QTreeWidget* tree = treeWidget();
    const bool ascending = tree == nullptr || tree->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    // Folders sort first in either direction. Ascending, a folder is less than a file. Descending,
    // the view puts an item first when the other is less than it, so a file reports itself less
    // than a folder.
    if (folder != other_folder) return ascending ? folder : other_folder;
    const int column = tree == nullptr ? 0 : tree->sortColumn();
    // Column 2 compares the byte counts stored on the first column, not the "MB" text, so 900 MB
    // sorts below 1200 MB.
    if (column == 2) return data(0, kBytesRole).toULongLong() < other.data(0, kBytesRole).toULongLong();
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

QString SizeText(uint64_t bytes) {
  // Gives binary megabytes to two decimals: 1572864 bytes gives "1.50 MB".
  return QString("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 2);
}

std::string ReadCopyPath(const std::string& config_path) {
  const std::string home = HomeFolder();
  if (config_path.empty()) return home;
  std::string path = ReadProfileString(config_path, kCommonSection, kCopyPathKey, home, kPathBuffer);
  // The home folder stands in when there is no profile or stored path, or when the stored path is
  // not a directory.
  if (path.empty() || !QFileInfo(QString::fromStdString(path)).isDir()) return home;
  return path;
}

int WriteCopyPath(const std::string& config_path, const std::string& folder) {
  // Nothing is written and 0 is returned when either the profile path or the folder is empty.
  if (config_path.empty() || folder.empty()) return 0;
  return WriteProfileString(config_path, kCommonSection, kCopyPathKey, folder);
}

CLocalFileList::CLocalFileList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("localFileList");
  setHeaderLabels({tr("Name"), tr("Type"), tr("Size"), tr("Date")});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  watcher_ = new QFileSystemWatcher(this);
  reread_ = new QTimer(this);
  reread_->setSingleShot(true);
  reread_->setInterval(kRereadDelayMs);
  connect(reread_, &QTimer::timeout, this, [this] { Browse(folder_); });
  // qOverload picks the argument-free start, so the timer's kRereadDelayMs interval applies.
  connect(watcher_, &QFileSystemWatcher::directoryChanged, reread_, qOverload<>(&QTimer::start));
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { OpenRow(item); });
}

void CLocalFileList::OpenRow(QTreeWidgetItem* item) {
  // Only folder rows open; files and the notice row do nothing.
  if (item == nullptr || !item->data(0, kIsFolderRole).toBool()) return;
  emit openFolder(QDir(folder_).filePath(item->text(0)));
}

void CLocalFileList::keyPressEvent(QKeyEvent* event) {
  // Return and Enter open the current row and do not reach the base class.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenRow(currentItem());
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CLocalFileList::Browse(const QString& folder) {
  const QString cleaned = QDir::cleanPath(folder);
  // Rows are cleared at once only when moving to another folder; a re-read of the same folder
  // keeps them until the new rows arrive.
  if (cleaned != folder_) clear();
  folder_ = cleaned;
  // Each call takes a new ticket, and a result whose ticket is no longer the latest is dropped.
  // After Browse(A) then Browse(B), A's late answer with ticket 1 is ignored once ticket_ is 2.
  const quint64 ticket = ++ticket_;
  const std::string path = folder_.toStdString();
  ReadOffGuiThread(
      this,
      [this, ticket, path]() -> ReadDelivery {
        auto rows = ListLocalFolder(path);
        // The folder counts as readable only when it can be both listed and entered.
        const bool readable = ::access(path.c_str(), R_OK | X_OK) == 0;
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(path, error);
        // A value of -1 means the free space could not be found; the page then shows no free-space
        // text.
        const int64_t free_bytes = error ? -1 : static_cast<int64_t>(space.available);
        return [this, ticket, rows = std::move(rows), readable, free_bytes] {
          if (ticket != ticket_) return;
          free_bytes_ = free_bytes;
          clear();
          QList<QTreeWidgetItem*> items;
          for (const auto& row : rows) {
            auto* item = new FileRow(QStringList{QString::fromStdString(row.name), CoreText(row.type),
                                                 row.is_folder ? QString() : SizeText(row.bytes),
                                                 QString::fromStdString(row.date)});
            item->setData(0, kIsFolderRole, row.is_folder);
            item->setData(0, kBytesRole, QVariant::fromValue<qulonglong>(row.bytes));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            item->setIcon(0, style()->standardIcon(row.is_folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
            items.append(item);
          }
          addTopLevelItems(items);
          for (int c = 0; c < columnCount(); ++c) resizeColumnToContents(c);
          if (readable) Watch(folder_);
          emit browsed(folder_, readable);
        };
      },
      kReadBoundMs,
      [this, ticket] {
        if (ticket != ticket_) return;
        clear();
        auto* row = new FileRow(QStringList{tr(kNotAnswering)});
        row->setFlags(Qt::NoItemFlags);
        addTopLevelItem(row);
      });
}

void CLocalFileList::Watch(const QString& folder) {
  // The folder has just answered: watching it does not block.
  const QStringList watched = watcher_->directories();
  // Re-reads of the same folder call Watch each time, and an unchanged watch list is left alone;
  // at most one folder is watched at a time.
  if (watched == QStringList{folder}) return;
  if (!watched.isEmpty()) watcher_->removePaths(watched);
  watcher_->addPath(folder);
}

CLocationCombo::CLocationCombo(QWidget* parent) : QComboBox(parent) {
  setObjectName("locationCombo");
  setEditable(false);
  Fill();
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QString path = itemData(index).toString();
    // Items without path data are ignored.
    if (!path.isEmpty()) emit openFolder(path);
  });
}

void CLocationCombo::Fill(const std::string& mounts_file) {
  clear();
  const std::string home = HomeFolder();
  for (const auto& place : MountedPlaces(mounts_file)) {
    const QString path = QString::fromStdString(place.path);
    addItem(style()->standardIcon(place.path == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon),
            QString::fromStdString(place.label), path);
    setItemData(count() - 1, QString::fromStdString(place.label), kLabelRole);
    // The root and the home folder are listed without a probe.
    if (place.path == "/" || place.path == home) continue;
    // A volume is offered once it has shown it can be used.
    const std::string probe = place.path;
    ReadOffGuiThread(
        this,
        [this, probe, path]() -> ReadDelivery {
          const bool usable = IsUsableLocation(probe);
          return [this, path, usable] {
            // The item is looked up again by path, because ShowPath may have moved or removed
            // items meanwhile.
            const int at = findData(path);
            if (at < 0) return;
            // An unusable volume is removed unless its item is also the current path's entry.
            if (!usable && !itemData(at, kTransientRole).toBool()) {
              removeItem(at);
              return;
            }
            SetAnswering(path, true);
          };
        },
        kProbeBoundMs, [this, path] { SetAnswering(path, false); });
  }
}

void CLocationCombo::SetAnswering(const QString& path, bool answering) {
  const int at = findData(path);
  if (at < 0) return;
  const QString label = itemData(at, kLabelRole).toString();
  // Only places carry a label; current-path and parent entries are left as they are.
  if (label.isEmpty()) return;
  setItemText(at, answering ? label : label + tr(" (not answering)"));
  if (auto* items = qobject_cast<QStandardItemModel*>(model())) {
    if (QStandardItem* item = items->item(at)) item->setEnabled(answering);
  }
}

void CLocationCombo::ShowPath(const QString& path) {
  // The current path is the first entry when it is not one of the places,
  // with the folders above it after it.
  for (int i = count() - 1; i >= 0; --i) {
    if (itemData(i, kTransientRole).toBool()) removeItem(i);
  }
  int index = findData(path);
  if (index < 0) {
    // A path that is not a place goes on top, with the path as both text and data.
    insertItem(0, style()->standardIcon(QStyle::SP_DirOpenIcon), path, path);
    setItemData(0, true, kTransientRole);
    index = 0;
  }
  int at = index + 1;
  for (const std::string& parent : ParentFolders(path.toStdString())) {
    const QString folder = QString::fromStdString(parent);
    // Parents already listed, such as places, are skipped. The others go below the current entry,
    // indented by four spaces, in the order ParentFolders gives them.
    if (findData(folder) >= 0) continue;
    insertItem(at, style()->standardIcon(QStyle::SP_DirIcon), "    " + folder, folder);
    setItemData(at, true, kTransientRole);
    ++at;
  }
  setCurrentIndex(index);
}

CDlgCopyHDD::CDlgCopyHDD(const std::string& config_path, QWidget* parent)
    : CKVBTabPage(parent), config_path_(config_path) {
  setObjectName("copyHddPage");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  location_ = new CLocationCombo(this);
  location_->setAccessibleName(tr("Location"));
  auto* up = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), tr("Up"), this);
  up->setObjectName("upButton");
  up->setToolTip(tr("The folder above this one"));
  auto* make = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("New Folder"), this);
  make->setObjectName("newFolderButton");
  row->addWidget(location_, 1);
  row->addWidget(up);
  row->addWidget(make);
  list_ = new CLocalFileList(this);
  list_->setAccessibleName(tr("Folder contents"));
  free_space_ = new QLabel(this);
  free_space_->setObjectName("freeSpace");
  free_space_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addLayout(row);
  layout->addWidget(list_, 1);
  layout->addWidget(free_space_);

  auto* grid = new QGridLayout();
  pcm_format_ = new QComboBox(this);
  pcm_format_->setObjectName("pcmFormatCombo");
  pcm_format_->addItems({tr("WAVE Format"), tr("BWF Format")});
  mpeg_format_ = new QComboBox(this);
  mpeg_format_->setObjectName("mpegFormatCombo");
  mpeg_format_->addItems({tr("WAVE Format"), tr("BWF Format"), tr("RAW Format")});
  sha1_ = new QCheckBox(tr("Output SHA1"), this);
  sha1_->setObjectName("sha1Check");
  // The choices of the last run, BWF and no digest at first.
  const int bwf = static_cast<int>(ExportFormat::Bwf);
  const auto remembered = [this](const char* key, int fallback) {
    return config_path_.empty() ? fallback : ReadProfileInt(config_path_, kCommonSection, key, fallback);
  };
  const int pcm = remembered(kPcmFormatKey, bwf);
  const int mpeg = remembered(kMpegFormatKey, bwf);
  // A stored index out of range falls back to BWF: a stored 2 for PCM, which has two items, gives
  // BWF. The choices are set before the change signals are connected below, so loading them does
  // not write them back.
  pcm_format_->setCurrentIndex(pcm >= 0 && pcm < pcm_format_->count() ? pcm : bwf);
  mpeg_format_->setCurrentIndex(mpeg >= 0 && mpeg < mpeg_format_->count() ? mpeg : bwf);
  sha1_->setChecked(remembered(kSha1Key, 0) != 0);
  // Each combo is named by its label, for screen readers.
  int at = 0;
  for (auto [text, combo] : {std::pair<const char*, QComboBox*>{QT_TR_NOOP("PCM:"), pcm_format_},
                             {QT_TR_NOOP("MPEG:"), mpeg_format_}}) {
    auto* label = new QLabel(tr(text), this);
    // The buddy ties each label to its combo.
    label->setBuddy(combo);
    grid->addWidget(label, at, 0);
    grid->addWidget(combo, at++, 1);
  }
  grid->addWidget(sha1_, 2, 0, 1, 2);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  connect(list_, &CLocalFileList::openFolder, this, &CDlgCopyHDD::OpenFolder);
  connect(location_, &CLocationCombo::openFolder, this, &CDlgCopyHDD::OpenFolder);
  connect(up, &QPushButton::clicked, this, &CDlgCopyHDD::OpenParent);
  connect(make, &QPushButton::clicked, this, &CDlgCopyHDD::AskNewFolder);
  connect(pcm_format_, &QComboBox::currentIndexChanged, this, &CDlgCopyHDD::SaveChoices);
  connect(mpeg_format_, &QComboBox::currentIndexChanged, this, &CDlgCopyHDD::SaveChoices);
  connect(sha1_, &QCheckBox::toggled, this, &CDlgCopyHDD::SaveChoices);
  // The folder used last is not looked at here: it may be on a volume that
  // does not answer. One that cannot be read gives way to the home folder.
  const QString home = QString::fromStdString(HomeFolder());
  // Unlike ReadCopyPath, this does not check the stored path; the first browse result answers
  // that.
  const QString start = config_path_.empty()
                            ? home
                            : QString::fromStdString(ReadProfileString(
                                  config_path_, kCommonSection, kCopyPathKey, HomeFolder(), kPathBuffer));
  connect(list_, &CLocalFileList::browsed, this, [this] {
    const int64_t free_bytes = list_->FreeBytes();
    free_space_->setText(free_bytes < 0 ? QString()
                                        : tr("Free: %1").arg(SizeText(static_cast<uint64_t>(free_bytes))));
  });
  // Runs once, on the first browse result: an unreadable start folder other than home is replaced
  // by home.
  connect(list_, &CLocalFileList::browsed, this, [this, home](const QString& folder, bool readable) {
    if (start_checked_) return;
    start_checked_ = true;
    if (!readable && folder != home) {
      list_->Browse(home);
      location_->ShowPath(list_->Folder());
    }
  });
  // An empty stored path falls back to home.
  list_->Browse(start.isEmpty() ? home : start);
  location_->ShowPath(list_->Folder());
}

void CDlgCopyHDD::OpenFolder(const QString& path) {
  // Once the user moves, the start check no longer applies.
  start_checked_ = true;
  list_->Browse(path);
  location_->ShowPath(list_->Folder());
  // The folder is saved before its contents arrive, in the cleaned form Browse stored.
  WriteCopyPath(config_path_, list_->Folder().toStdString());
}

void CDlgCopyHDD::OpenParent() {
  const std::vector<std::string> parents = ParentFolders(list_->Folder().toStdString());
  // When ParentFolders gives no parent nothing happens; otherwise its first entry is opened.
  if (!parents.empty()) OpenFolder(QString::fromStdString(parents.front()));
}

bool CDlgCopyHDD::MakeFolder(const QString& name) {
  const QString trimmed = name.trimmed();
  // Empty names, "." and "..", and names holding a slash are refused at once. The return value
  // says whether the attempt started, not whether the folder was made.
  if (trimmed.isEmpty() || trimmed == "." || trimmed == ".." || trimmed.contains('/')) return false;
  const std::string path = QDir(list_->Folder()).filePath(trimmed).toStdString();
  ReadOffGuiThread(
      this,
      [this, path]() -> ReadDelivery {
        // An existing folder of that name counts as made and is opened.
        const bool made = ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
        const QString reason = made ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        return [this, path, made, reason] {
          const QString folder = QString::fromStdString(path);
          if (made) {
            OpenFolder(folder);
            return;
          }
          // Any other failure shows the system's error text for errno.
          QMessageBox::warning(this, tr("New Folder"), tr("%1 could not be made: %2").arg(folder, reason));
        };
      },
      CLocalFileList::kReadBoundMs);
  return true;
}

void CDlgCopyHDD::AskNewFolder() {
  bool ok = false;
  const QString name = QInputDialog::getText(this, tr("New Folder"), tr("Name of the new folder:"),
                                             QLineEdit::Normal, tr(kNewFolderName), &ok);
  // Cancelling the input leaves everything as it was.
  if (ok) MakeFolder(name);
}

void CDlgCopyHDD::SaveChoices() {
  if (config_path_.empty()) return;
  // All three choices are written on any change, the formats as their indices.
  WriteProfileString(config_path_, kCommonSection, kPcmFormatKey,
                     std::to_string(pcm_format_->currentIndex()));
  WriteProfileString(config_path_, kCommonSection, kMpegFormatKey,
                     std::to_string(mpeg_format_->currentIndex()));
  WriteProfileString(config_path_, kCommonSection, kSha1Key, sha1_->isChecked() ? "1" : "0");
}

void CDlgCopyHDD::Reread() { list_->Browse(list_->Folder()); }

CopyOptions CDlgCopyHDD::Options() const {
  CopyOptions options;
  options.folder = list_->Folder().toStdString();
  options.pcm_format = static_cast<ExportFormat>(pcm_format_->currentIndex());
  options.mpeg_format = static_cast<ExportFormat>(mpeg_format_->currentIndex());
  options.output_sha1 = sha1_->isChecked();
  return options;
}

}  // namespace lyr
