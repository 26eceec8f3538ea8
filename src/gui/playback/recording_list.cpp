/*
 * Shows the recorder's recordings as a sortable table whose rows are filled lazily.
 * CRecordingListCtrl turns scrolling, resizing, keys and heading clicks into calls on
 * CRecordingListModel, passing the top row and the page size. The model posts reads to the worker
 * queue against a shared RecordingCatalogue and gets the results back on its own thread through
 * queued calls. A generation counter and the refreshing, filling and sort-reading flags decide
 * which results still count and which requests wait. A sort that needs rows not read yet reads
 * them in batches, and the view shows a delayed note while that runs.
 */
#include "gui/playback/recording_list.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <tuple>

#include "gui/common/task_queue.h"
#include "platform/trace.h"

namespace lyr {
namespace {

// The context must match the model's class name, so that the model's tr() calls find this
// translation.
constexpr char kTickTip[] = QT_TRANSLATE_NOOP(
    "lyr::CRecordingListModel",
    "A tick marks a recording played here. Copy and Delete act on the highlighted rows, not on the ticks.");

// The list's small images: 0 nothing, 1 copied, 2 playing, 3 paused.
QPixmap ListImage(int image) {
  // A transparent 16×16 image. Any number other than 1, 2 or 3 draws the default grey dot.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (image) {
    case 1:  // copied: a green tick
      painter.setPen(QPen(QColor(0, 150, 0), 2.5));
      painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
      break;
    case CRecordingListModel::kPlayingMark:
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 160, 0));
      painter.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
      break;
    case CRecordingListModel::kPausedMark:
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(200, 120, 0));
      painter.drawRect(4, 3, 3, 10);
      painter.drawRect(9, 3, 3, 10);
      break;
    default:  // not copied: a grey dot
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(170, 170, 170));
      painter.drawEllipse(QPointF(8, 8), 3, 3);
      break;
  }
  return pixmap;
}

// Names as people read them: runs of digits by their value ("R9" before
// "R10"), letters without regard to case. The names are the recorder's
// ASCII prefix and index, compared the same under any locale.
int CompareNames(const std::string& a, const std::string& b) {
  // Example: "R09" against "R10". The 'r's match, then the digit runs "9" (after its zero is
  // skipped) and "10" differ in length, so -1 is returned and R9 sorts first.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(a[i]) && digit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // A longer run of significant digits is the larger number. Comparing lengths first means no
      // run is converted, so runs of any length cannot overflow.
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      // Runs of equal length compare digit by digit, which is the same as comparing their values.
      if (const int c = a.compare(i, ei - i, b, j, ej - j); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // The cast to unsigned char keeps std::tolower away from negative values, which it does not
    // accept.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // When one name is a prefix of the other, the shorter sorts first, so "R1" comes before "R1a".
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

const QPixmap& CachedImage(int image) {
  // The four images are drawn once, on the first call, as a function-local static.
  static const QPixmap images[4] = {ListImage(0), ListImage(1), ListImage(2), ListImage(3)};
  // Out-of-range marks are clamped: 7 shows image 3, and -1 shows image 0.
  return images[std::clamp(image, 0, 3)];
}

}  // namespace

// The catalogue is shared so that worker tasks holding a copy keep it alive after the model is
// gone.
CRecordingListModel::CRecordingListModel(RecorderLink& link, TaskQueue& worker, QObject* parent)
    : QAbstractTableModel(parent),
      link_(link),
      worker_(worker),
      catalogue_(std::make_shared<RecordingCatalogue>(link)) {}

int CRecordingListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int CRecordingListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant CRecordingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeadings[kColumnCount] = {QT_TR_NOOP("Playing"), QT_TR_NOOP("Index"),
                                                      QT_TR_NOOP("Duration"), QT_TR_NOOP("Time"),
                                                      QT_TR_NOOP("Date")};
  // The headings are only marked for translation here and are translated on each call.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
    return tr(kHeadings[section]);
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == kPlaying) return tr(kTickTip);
  return {};
}

Qt::ItemFlags CRecordingListModel::flags(const QModelIndex& index) const {
  // No row is editable. The Playing column is checkable, and its ticks arrive through setData.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kPlaying) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant CRecordingListModel::data(const QModelIndex& index, int role) const {
  // An index taken before rows were removed may point past the end.
  if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) return {};
  const Item& item = items_[static_cast<size_t>(index.row())];
  const RecordingRow& row = item.row;
  switch (role) {
    case Qt::DisplayRole:
      // Rows not yet read from the recorder show empty text until a fill pass delivers them.
      if (!row.filled) return QString();
      switch (index.column()) {
        case kIndex:
          return QString::fromStdString(row.name);
        case kDuration:
          return QString::fromStdString(row.duration);
        case kTime:
          return QString::fromStdString(row.time);
        case kDate:
          return QString::fromStdString(row.date);
        default:
          return QString();
      }
    case Qt::DecorationRole:
      // The Playing column shows the playing or paused mark of MarkOf. The Index column shows the
      // copied tick or the grey dot.
      if (index.column() == kPlaying) return CachedImage(MarkOf(index.row()));
      if (index.column() == kIndex && row.filled) return CachedImage(row.copied ? 1 : 0);
      return {};
    case Qt::CheckStateRole:
      if (index.column() == kPlaying) return item.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::ToolTipRole:
      // The ticks look like a selection; say what they and the copied mark are.
      if (index.column() == kPlaying) return tr(kTickTip);
      if (index.column() == kIndex && row.filled)
        return row.copied ? tr("Copied to the PC before") : tr("Never copied to the PC");
      return {};
    case Qt::ForegroundRole:
      // Every cell is blue, the same colour the control sets for its palette's Text.
      return QColor(0, 0, 255);
    case Qt::UserRole:
      // The recorder's entry number, which stays with the recording while sorting changes its row.
      return static_cast<quint32>(row.entry);
    default:
      return {};
  }
}

bool CRecordingListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only check changes in the Playing column are taken. Every other edit returns false.
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != kPlaying) return false;
  // Anything but Qt::Checked, partially checked included, counts as unticked.
  SetCheck(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void CRecordingListModel::SetCheck(int row, bool checked) {
  // Rows out of range are ignored.
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  items_[static_cast<size_t>(row)].checked = checked;
  const QModelIndex cell = index(row, kPlaying);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void CRecordingListModel::SetMark(int row, Mark mark) {
  // The mark is kept by entry, not by row, so it follows the recording through sorts and removals.
  // The old row is looked up before the mark moves.
  const int old_row = mark_entry_ ? FindEntry(*mark_entry_) : -1;
  const bool valid = row >= 0 && row < static_cast<int>(items_.size());
  // An invalid row clears the mark, whatever mark was passed.
  mark_entry_ = valid ? std::optional<uint32_t>(Entry(row)) : std::nullopt;
  mark_ = valid ? mark : kNoMark;
  // Both the old row and the new row are repainted. A mark moving from row 4 to row 7 emits two
  // dataChanged signals, and a row of -1 is skipped.
  for (int r : {old_row, valid ? row : -1}) {
    if (r < 0) continue;
    const QModelIndex cell = index(r, kPlaying);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
  }
}

// -1 for an entry that is not listed.
int CRecordingListModel::FindEntry(uint32_t entry) const {
  const auto it = row_of_.find(entry);
  return it == row_of_.end() ? -1 : it->second;
}

// Needed after every change to the order or contents of items_, or FindEntry returns wrong rows.
void CRecordingListModel::IndexRows() {
  row_of_.clear();
  row_of_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) row_of_[items_[i].row.entry] = static_cast<int>(i);
  // If the marked recording is no longer listed, the mark is dropped.
  if (mark_entry_ && !row_of_.contains(*mark_entry_)) {
    mark_entry_.reset();
    mark_ = kNoMark;
  }
}

void CRecordingListModel::DeleteAllRows() {
  // Raising the generation makes OnRefreshed, OnFilled and OnSortRead drop the results of tasks
  // already posted.
  ++generation_;
  // The flags are cleared so that the next fill or sort read does not wait for a result that will
  // be dropped.
  refreshing_ = false;
  filling_ = false;
  fill_again_ = false;
  sort_reading_ = false;
  beginResetModel();
  items_.clear();
  row_of_.clear();
  mark_entry_.reset();
  mark_ = kNoMark;
  endResetModel();
  // The chosen order stays for the rows to come; nothing is left to wait for.
  SetSortPending(false);
  std::shared_ptr<RecordingCatalogue> catalogue = catalogue_;
  // The task holds its own copy of the catalogue pointer, so the catalogue is still there when the
  // task runs.
  worker_.Post([catalogue] { catalogue->DeleteAllRows(); });
}

void CRecordingListModel::RefreshRecordings(int top, int rows_per_page) {
  // Unlike RereadRows, this empties the list first, so checks, the mark and the selection go with
  // it.
  DeleteAllRows();
  PostRefresh(top, rows_per_page);
}

void CRecordingListModel::RereadRows(int top, int rows_per_page) {
  // Results of passes still on their way describe the old rows.
  ++generation_;
  // With the old passes orphaned, new fill and sort requests are not held back by them.
  // PostRefresh sets refreshing_ again.
  filling_ = false;
  fill_again_ = false;
  sort_reading_ = false;
  PostRefresh(top, rows_per_page);
}

std::vector<uint32_t> CRecordingListModel::EntriesInView(int top, int rows_per_page, bool empty_only) const {
  // Near the top the pass starts at row 0, so the first rows are never left
  // out by a small scroll.
  const size_t first = top <= 5 ? 0 : static_cast<size_t>(top);
  // The pass covers the page plus 5 rows, clamped to the list. With top 3 and a page of 20, rows 0
  // to 24 are covered; with top 40, rows 40 to 64. A negative page size counts as 0.
  const size_t last = std::min(first + static_cast<size_t>(std::max(0, rows_per_page)) + 5, items_.size());
  std::vector<uint32_t> entries;
  for (size_t i = first; i < last; ++i) {
    if (!empty_only || !items_[i].row.filled) entries.push_back(items_[i].row.entry);
  }
  return entries;
}

void CRecordingListModel::PostRefresh(int top, int rows_per_page) {
  // While refreshing_ is set, FillVisibleRows defers its pass and ContinueSort waits for
  // OnRefreshed.
  refreshing_ = true;
  const uint64_t generation = generation_;
  std::shared_ptr<RecordingCatalogue> catalogue = catalogue_;
  // The model may be destroyed while the task runs. The check on the worker only saves a post; the
  // check inside the queued call is the one that counts.
  QPointer<CRecordingListModel> self(this);
  // In the recorder's order the catalogue's rows in view are the rows shown;
  // sorted, the rows shown are asked for by entry (a re-read of the same
  // recordings then keeps its page filled).
  const bool entry_order = sort_column_ < 0;
  const std::vector<uint32_t> shown =
      entry_order ? std::vector<uint32_t>{} : EntriesInView(top, rows_per_page, false);
  worker_.Post([self, catalogue, generation, top, rows_per_page, entry_order, shown] {
    // In entry order the catalogue fills the window from top itself. Sorted, its window is empty
    // and the shown entries are filled below.
    catalogue->SetVisibleRows(entry_order ? static_cast<size_t>(std::max(0, top)) : 0,
                              entry_order ? static_cast<size_t>(std::max(0, rows_per_page)) : 0);
    const bool ok = lyr::RefreshRecordings(*catalogue).ok();
    // The shown entries are filled only when the refresh itself succeeded. Their own result is
    // ignored.
    if (ok && !shown.empty()) (void)lyr::FillEntries(*catalogue, shown);
    // The rows are copied on the worker, so the GUI thread gets its own vector.
    std::vector<RecordingRow> rows = catalogue->Rows();
    if (self.isNull()) return;
    // The queued call runs the lambda on the model's thread, in its event loop.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, ok, rows = std::move(rows)]() mutable {
          if (!self.isNull()) self->OnRefreshed(generation, ok, std::move(rows));
        },
        Qt::QueuedConnection);
  });
}

void CRecordingListModel::OnRefreshed(uint64_t generation, bool ok, std::vector<RecordingRow> rows) {
  // A stale result changes nothing, not even the flags, because a newer pass now owns them.
  if (generation != generation_) return;
  refreshing_ = false;
  // The new rows may be readable now, so entries the sort gave up on are tried again.
  sort_unreadable_.clear();
  if (ok) {
    // The same set means the same count and every entry already listed. A re-read after a copy,
    // which changes only the copied marks, takes this path.
    const bool same = rows.size() == items_.size() &&
                      std::all_of(rows.begin(), rows.end(),
                                  [this](const RecordingRow& r) { return row_of_.contains(r.entry); });
    if (same) {
      // The same recordings: the rows stay where they are, with their
      // checks, the mark and the view's selection.
      for (RecordingRow& row : rows) {
        // Only filled rows get a new key. An unfilled row keeps the key it had.
        Item& item = items_[static_cast<size_t>(row_of_[row.entry])];
        item.row = std::move(row);
        if (item.row.filled) item.key = KeyOf(item.row);
      }
      // One dataChanged covers the whole table.
      if (!items_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(items_.size()) - 1, kColumnCount - 1));
    } else {
      // Checks, the mark and what the sort knows follow their recordings.
      std::vector<Item> items(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        Item& item = items[i];
        item.row = std::move(rows[i]);
        // The check and the key are carried over by entry. The carried key spares the sort a
        // second read, and a filled row replaces it below.
        if (const int old = FindEntry(item.row.entry); old >= 0) {
          item.checked = items_[static_cast<size_t>(old)].checked;
          item.key = items_[static_cast<size_t>(old)].key;
        }
        if (item.row.filled) item.key = KeyOf(item.row);
      }
      // The rows are replaced wholesale, so the view's selection and persistent indexes are reset.
      beginResetModel();
      items_ = std::move(items);
      // Recordings the sort does not know yet go last until they are read.
      OrderItems();
      // IndexRows runs after the sort, because the sort decides the rows. It also drops the mark
      // if its recording is gone.
      IndexRows();
      endResetModel();
    }
  }
  // Also emitted on failure, with ok false and the rows unchanged.
  emit refreshed(ok);
  // A fill deferred during the refresh runs now. A sort that waited for the refresh continues
  // after it.
  if (fill_again_) StartFill();
  ContinueSort();
}

void CRecordingListModel::FillVisibleRows(int top, int rows_per_page) {
  // The newest window is remembered, so a deferred fill reads what is in view when it finally
  // starts.
  want_top_ = top;
  want_page_ = rows_per_page;
  // Only one pass runs at a time. Requests that come meanwhile collapse into one fill_again_.
  if (refreshing_ || filling_) {
    fill_again_ = true;
    return;
  }
  StartFill();
}

void CRecordingListModel::StartFill() {
  fill_again_ = false;
  // Nothing to ask when every row of the pass is filled already.
  const std::vector<uint32_t> entries = EntriesInView(want_top_, want_page_, true);
  // Nothing is posted, and filling_ stays false, so later requests are not held back.
  if (entries.empty()) return;
  filling_ = true;
  const uint64_t generation = generation_;
  std::shared_ptr<RecordingCatalogue> catalogue = catalogue_;
  QPointer<CRecordingListModel> self(this);
  worker_.Post([self, catalogue, generation, entries] {
    std::vector<RecordingRow> filled;
    // The callback captures `filled` by reference, so it is removed before the task hands the
    // vector on.
    catalogue->SetRowFilledCallback([&](size_t row) { filled.push_back(catalogue->Row(row)); });
    (void)lyr::FillEntries(*catalogue, entries);
    catalogue->SetRowFilledCallback({});
    if (self.isNull()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, filled = std::move(filled)]() mutable {
          if (!self.isNull()) self->OnFilled(generation, std::move(filled));
        },
        Qt::QueuedConnection);
  });
}

void CRecordingListModel::OnFilled(uint64_t generation, std::vector<RecordingRow> rows) {
  if (generation != generation_) return;
  filling_ = false;
  // Rows filled by a view pass are not moved even under a sort; only ContinueSort applies the
  // order.
  TakeFilled(rows);
  emit rowsFilled();
  if (fill_again_) StartFill();
}

// Callers pass only filled rows, so each row gets its key. Entries removed meanwhile are skipped.
void CRecordingListModel::TakeFilled(std::vector<RecordingRow>& rows) {
  for (RecordingRow& row : rows) {
    const int i = FindEntry(row.entry);
    if (i < 0) continue;
    Item& item = items_[static_cast<size_t>(i)];
    item.row = std::move(row);
    item.key = KeyOf(item.row);
    emit dataChanged(index(i, 0), index(i, kColumnCount - 1));
  }
}

void CRecordingListModel::RemoveEntries(const std::vector<uint32_t>& entries) {
  std::vector<int> rows;
  // Entries not listed are skipped here but are still passed to the catalogue below.
  for (uint32_t entry : entries) {
    if (const int i = FindEntry(entry); i >= 0) rows.push_back(i);
  }
  // From the bottom up, so that the rows still to go keep their numbers.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  // After sorting, duplicate entries in the request give adjacent equal rows, and only one of each
  // is kept.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int i : rows) {
    // Each row is removed on its own, so views keep the selection of the rows that remain.
    beginRemoveRows(QModelIndex(), i, i);
    items_.erase(items_.begin() + i);
    endRemoveRows();
  }
  // Runs once after all removals, since every later row has shifted.
  IndexRows();
  std::shared_ptr<RecordingCatalogue> catalogue = catalogue_;
  worker_.Post([catalogue, entries] {
    for (uint32_t entry : entries) catalogue->RemoveEntry(entry);
  });
}

// ---- sorting --------------------------------------------------------------

void CRecordingListModel::sort(int column, Qt::SortOrder order) {
  // A column out of range, such as -1 from a cleared sort indicator, means the recorder's order.
  sort_column_ = column >= kPlaying && column < kColumnCount ? column : -1;
  sort_order_ = order;
  // A new sort retries the entries that could not be read before.
  sort_unreadable_.clear();
  ContinueSort();
}

void CRecordingListModel::ContinueSort() {
  if (refreshing_) return;  // the re-read's rows are sorted when they come
  if (NeedsRecords()) {
    // A row counts as missing if it has no key and has not been given up on.
    const bool missing = std::any_of(items_.begin(), items_.end(), [this](const Item& item) {
      return !item.key && std::find(sort_unreadable_.begin(), sort_unreadable_.end(), item.row.entry) ==
                              sort_unreadable_.end();
    });
    if (missing) {
      // SetSortPending emits only on a change, so a sort read in several batches raises the note
      // once.
      SetSortPending(true);
      StartSortRead();
      return;
    }
  }
  // Reached when every key is known or given up on, so each row without a key goes last.
  ApplyOrder();
  SetSortPending(false);
}

void CRecordingListModel::StartSortRead() {
  // Only one sort read runs at a time. OnSortRead calls ContinueSort, which posts the next batch:
  // 40 unread rows are read as 16, 16 and 8.
  if (sort_reading_) return;
  // A few rows a task, so that the worker's other tasks (a page's Apply,
  // the rows coming into view) get their turn while a long list is read.
  constexpr size_t kRowsPerTask = 16;
  std::vector<uint32_t> entries;
  for (const Item& item : items_) {
    if (entries.size() == kRowsPerTask) break;
    if (item.key ||
        std::find(sort_unreadable_.begin(), sort_unreadable_.end(), item.row.entry) != sort_unreadable_.end())
      continue;
    entries.push_back(item.row.entry);
  }
  sort_reading_ = true;
  const uint64_t generation = generation_;
  std::shared_ptr<RecordingCatalogue> catalogue = catalogue_;
  QPointer<CRecordingListModel> self(this);
  worker_.Post([self, catalogue, generation, entries] {
    // ok covers the whole batch. Rows it did fill before a failure are still collected below.
    const bool ok = lyr::FillEntries(*catalogue, entries).ok();
    // Every row asked for that is filled now, including rows a pass for the
    // view filled while this task waited.
    std::vector<RecordingRow> rows;
    for (uint32_t entry : entries) {
      // A negative index means the entry has left the catalogue meanwhile.
      const ptrdiff_t i = catalogue->FindEntry(entry);
      if (i >= 0 && catalogue->Row(static_cast<size_t>(i)).filled)
        rows.push_back(catalogue->Row(static_cast<size_t>(i)));
    }
    if (self.isNull()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, ok, entries, rows = std::move(rows)]() mutable {
          if (!self.isNull()) self->OnSortRead(generation, ok, entries, std::move(rows));
        },
        Qt::QueuedConnection);
  });
}

void CRecordingListModel::OnSortRead(uint64_t generation, bool ok, const std::vector<uint32_t>& asked,
                                     std::vector<RecordingRow> rows) {
  // A stale result leaves sort_reading_ as DeleteAllRows or RereadRows set it.
  if (generation != generation_) return;
  sort_reading_ = false;
  TakeFilled(rows);
  emit rowsFilled();
  if (!ok) {
    // The recorder did not answer: the sort goes ahead with what it has, the
    // rows it could not read last.
    Trace("list: a record for the sort could not be read\n");
    // After a failure every row without a key is given up on, not only the batch, so the sort ends
    // at once and those rows go last.
    for (const Item& item : items_) {
      if (!item.key) sort_unreadable_.push_back(item.row.entry);
    }
  } else {
    // A row asked for and not read (gone from the recorder meanwhile) is
    // not asked again.
    for (uint32_t entry : asked) {
      const int i = FindEntry(entry);
      if (i >= 0 && !items_[static_cast<size_t>(i)].key) sort_unreadable_.push_back(entry);
    }
  }
  // Progress is reported only while the note is pending, for example "32 of 40".
  if (sort_pending_) {
    int known = 0;
    for (const Item& item : items_) known += item.key ? 1 : 0;
    emit sortProgress(known, static_cast<int>(items_.size()));
  }
  // ContinueSort either posts the next batch or applies the order.
  ContinueSort();
}

void CRecordingListModel::SetSortPending(bool pending) {
  // The signal fires only on a change, so the control's note timer is not restarted.
  if (pending == sort_pending_) return;
  sort_pending_ = pending;
  emit sortPendingChanged(pending);
}

CRecordingListModel::SortKey CRecordingListModel::KeyOf(const RecordingRow& row) {
  // The record's second is corrected already (RecordingDateTime).
  const RecordingRecord& r = row.record;
  SortKey key;
  key.name = row.name;
  key.duration = RecordingDurationSeconds(r);
  // Seconds since midnight: 13:05:09 gives 47109.
  key.time_of_day = r.Hour() * 3600u + r.Minute() * 60u + r.Second();
  // Year, month and day are packed as decimal digits with two each for month and day, so comparing
  // the integers compares the calendar days.
  key.day = r.Year() * 10000u + r.Month() * 100u + r.Day();
  return key;
}

bool CRecordingListModel::Before(const Item& a, const Item& b) const {
  const bool descending = sort_order_ == Qt::DescendingOrder;
  // Under the Playing column the ticks decide first. Ascending puts ticked rows first, descending
  // puts them last.
  if (sort_column_ == kPlaying && a.checked != b.checked) return a.checked != descending;
  if (NeedsRecords()) {
    // Rows whose record is not known go last, either way round.
    if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
    if (a.key && b.key) {
      const SortKey& x = *a.key;
      const SortKey& y = *b.key;
      int c = 0;
      switch (sort_column_) {
        case kIndex:
          c = CompareNames(x.name, y.name);
          break;
        case kDuration:
          // A three-way result: the comparison's bool becomes 0 or 1.
          c = x.duration < y.duration ? -1 : x.duration > y.duration;
          break;
        case kTime:
          c = x.time_of_day < y.time_of_day ? -1 : x.time_of_day > y.time_of_day;
          break;
        default:  // kDate: the day, then the time of day
          c = std::tie(x.day, x.time_of_day) < std::tie(y.day, y.time_of_day)   ? -1
              : std::tie(x.day, x.time_of_day) > std::tie(y.day, y.time_of_day) ? 1
                                                                                : 0;
          break;
      }
      // Only unequal results are flipped, so ties always fall through to ascending entry order.
      if (c != 0) return (c < 0) != descending;
    }
  }
  // Equal rows keep the recorder's order.
  return a.row.entry < b.row.entry;
}

void CRecordingListModel::OrderItems() {
  // Sorts items_ in place. It runs inside a model reset, so no persistent index needs remapping.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return Before(a, b); });
}

void CRecordingListModel::ApplyOrder() {
  const size_t n = items_.size();
  // Sorting indices instead of items gives each old row its new row, which the persistent indexes
  // (selection, current row, hot item) need.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return Before(items_[a], items_[b]); });
  // Already in order, for example {0, 1, 2}: no layout signals are sent, so the selection and the
  // scroll position are not disturbed.
  if (std::is_sorted(order.begin(), order.end())) return;
  Trace("list: rows in the order of column %d, %s\n", sort_column_,
        sort_order_ == Qt::AscendingOrder ? "ascending" : "descending");
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> new_row(n);
  std::vector<Item> items;
  items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // new_row maps each old row to its new row. The order {2, 0, 1} gives new_row[2] = 0,
    // new_row[0] = 1 and new_row[1] = 2.
    new_row[order[i]] = static_cast<int>(i);
    items.push_back(std::move(items_[order[i]]));
  }
  items_ = std::move(items);
  IndexRows();
  // The persistent indexes still name the old rows and are moved to their new ones.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from)
    to << this->index(new_row[static_cast<size_t>(index.row())], index.column());
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- the control --------------------------------------------------------

CRecordingListCtrl::CRecordingListCtrl(RecorderLink& link, TaskQueue& worker, QWidget* parent)
    : QTableView(parent), model_(new CRecordingListModel(link, worker, this)) {
  setObjectName("playList");
  setModel(model_);
  setShowGrid(true);
  // Clicks select whole rows, and Ctrl or Shift extend the selection.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The check boxes still toggle, because the item delegate handles them apart from editing.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Fixed row heights let RowsPerPage divide the viewport's height by a single row height.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  // A click on a heading sorts by that column, a second click the other way
  // round, a third goes back to the recorder's order.
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(true);
  // A clearable indicator gives the third click column -1, which sort() turns into the recorder's
  // order.
  horizontalHeader()->setSortIndicatorClearable(true);
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // The header drives the model directly; the table's own sorting is not switched on.
  connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, model_,
          [this](int column, Qt::SortOrder order) { model_->sort(column, order); });
  // A sort that waits for the recorder says so, unless it is over at once.
  sort_note_ = new QLabel(this);
  sort_note_->setObjectName("sortNote");
  sort_note_->setAutoFillBackground(true);
  sort_note_->setBackgroundRole(QPalette::ToolTipBase);
  sort_note_->setForegroundRole(QPalette::ToolTipText);
  sort_note_->setMargin(4);
  sort_note_->hide();
  sort_note_delay_ = new QTimer(this);
  sort_note_delay_->setSingleShot(true);
  // A sort whose pending flag clears within 300 ms never shows the note.
  sort_note_delay_->setInterval(300);
  connect(sort_note_delay_, &QTimer::timeout, this, [this] {
    PlaceSortNote();
    sort_note_->show();
  });
  connect(model_, &CRecordingListModel::sortPendingChanged, this, [this](bool pending) {
    // The text is reset on every change, so the counts of an earlier sort are not shown when a new
    // one starts.
    sort_note_->setText(tr("Sorting: reading the recordings …"));
    if (pending) {
      sort_note_delay_->start();
    } else {
      sort_note_delay_->stop();
      sort_note_->hide();
    }
  });
  connect(model_, &CRecordingListModel::sortProgress, this, [this](int read, int total) {
    sort_note_->setText(tr("Sorting: %1 of %2 recordings read …").arg(read).arg(total));
    // Longer text changes the note's size, so it is placed again.
    if (sort_note_->isVisible()) PlaceSortNote();
  });
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = palette();
  p.setColor(QPalette::Text, QColor(0, 0, 255));
  setPalette(p);
  // Each scroll asks for the rows that came into view.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FillVisibleRows(); });
  connect(model_, &CRecordingListModel::refreshed, this, [this](bool) {
    // After a re-read the hot item is found again by entry, since its row may have changed. A full
    // refresh clears it.
    if (rereading_ && reread_hot_) {
      SetHotItem(model_->FindEntry(*reread_hot_));
    } else {
      hot_item_ = QPersistentModelIndex();
    }
    rereading_ = false;
    FillVisibleRows();
  });
  SizeColumns();
}

int CRecordingListCtrl::TopRow() const {
  // rowAt(0) is -1 for an empty list, which is taken as row 0.
  const int row = rowAt(0);
  return row < 0 ? 0 : row;
}

int CRecordingListCtrl::RowsPerPage() const {
  // A viewport 300 px high with rows of 24 px gives 12 rows. Both maxima keep the division and the
  // page size above zero.
  const int height = std::max(1, verticalHeader()->defaultSectionSize());
  return std::max(1, viewport()->height() / height);
}

void CRecordingListCtrl::RefreshRecordings() {
  // With rereading_ false, the refreshed handler clears the hot item.
  rereading_ = false;
  model_->RefreshRecordings(TopRow(), RowsPerPage());
}

void CRecordingListCtrl::RereadRows() {
  rereading_ = true;
  reread_hot_.reset();
  // The hot item is remembered by entry before its row can move.
  if (HotItem() >= 0) reread_hot_ = model_->Entry(HotItem());
  model_->RereadRows(TopRow(), RowsPerPage());
}

void CRecordingListCtrl::FillVisibleRows() { model_->FillVisibleRows(TopRow(), RowsPerPage()); }

void CRecordingListCtrl::SetHotItem(int row) {
  const bool valid = row >= 0 && row < model_->rowCount();
  // A persistent index follows its row through sorts and removals.
  hot_item_ = valid ? QPersistentModelIndex(model_->index(row, CRecordingListModel::kIndex))
                    : QPersistentModelIndex();
  // The hot item moves the focus, not the selection.
  if (valid) selectionModel()->setCurrentIndex(hot_item_, QItemSelectionModel::NoUpdate);
}

void CRecordingListCtrl::SortBy(int column, Qt::SortOrder order) {
  // Going through the header keeps the sort indicator and the model's order in step through
  // sortIndicatorChanged.
  horizontalHeader()->setSortIndicator(column, order);
}

void CRecordingListCtrl::PlaceSortNote() {
  sort_note_->adjustSize();
  const QRect area = viewport()->geometry();
  // The note sits in the viewport's bottom-right corner, 4 px in, above the table's contents.
  sort_note_->move(area.right() - sort_note_->width() - 4, area.bottom() - sort_note_->height() - 4);
  sort_note_->raise();
}

std::vector<int> CRecordingListCtrl::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows lists rows in selection order, so they are sorted ascending.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CRecordingListCtrl::SizeColumns() {
  const int width = viewport()->width();
  // The columns add up to the viewport's width. At 620 px, rest is 600, Playing gets 36 (if its
  // hint is smaller), Index 284, and the other three columns 100 each.
  const int rest = std::max(0, width - 20);
  // Room for the check box beside the mark, and for the caption.
  const int playing = std::max(20 + 16, horizontalHeader()->sectionSizeHint(CRecordingListModel::kPlaying));
  setColumnWidth(CRecordingListModel::kPlaying, playing);
  setColumnWidth(CRecordingListModel::kIndex, std::max(40, rest / 2 - (playing - 20)));
  for (int c = CRecordingListModel::kDuration; c <= CRecordingListModel::kDate; ++c)
    setColumnWidth(c, rest / 6);
}

void CRecordingListCtrl::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  SizeColumns();
  if (sort_note_->isVisible()) PlaceSortNote();
  FillVisibleRows();
}

void CRecordingListCtrl::keyPressEvent(QKeyEvent* event) {
  // A plain Space goes to the signal, and the table's own Space handling does not run.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    emit spacePressed();
    return;
  }
  // Enter plays the current row, as a double click does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    // Enter is handled before the table's own key handling sees it.
    emit itemDoubleClicked(currentIndex().row());
    return;
  }
  QTableView::keyPressEvent(event);
  // Navigation keys may scroll the list, so the rows in view are filled afterwards.
  FillVisibleRows();
}

void CRecordingListCtrl::wheelEvent(QWheelEvent* event) {
  QTableView::wheelEvent(event);
  FillVisibleRows();
}

void CRecordingListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // The row is found from the click's position; a double click on empty space emits nothing.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) emit itemDoubleClicked(index.row());
}

void CRecordingListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // -1 means the empty area. The global position is passed so that the receiver can open the menu
  // there.
  emit contextMenuAt(index.isValid() ? index.row() : -1, event->globalPos());
}

}  // namespace lyr
