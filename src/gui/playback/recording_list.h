#pragma once
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QTableView>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "recordings/recording_catalogue.h"

class QLabel;
class QTimer;

namespace lyr {

class TaskQueue;
class RecorderLink;

// The play list's rows on the GUI thread: a copy of the catalogue's rows,
// in the order shown. The catalogue itself lives on the link worker, which
// alone reads the recorder for it; what it read comes back here by queued
// call, and the worker is always asked by entry, since a sorted list no
// longer shares its row numbers with the catalogue. Rows not read yet show
// blank. Every row number of this model is a row as shown.
class CRecordingListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kPlaying = 0, kIndex, kDuration, kTime, kDate, kColumnCount };
  // Images of the "Playing" column.
  enum Mark { kNoMark = 0, kPlayingMark = 2, kPausedMark = 3 };

  CRecordingListModel(RecorderLink& link, TaskQueue& worker, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Orders the rows by `column` (-1: the recorder's order, by entry). The
  // "Playing" column puts the ticked rows first; the others need every
  // row's record, so the rows not read yet are read first, on the worker,
  // a few at a time, and the rows move once all are in (SortPending()
  // meanwhile). The order chosen stays through re-reads of the list.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sort_column_; }
  Qt::SortOrder SortOrder() const { return sort_order_; }
  bool SortPending() const { return sort_pending_; }

  // Empties the list and reads the recorder's list again on the worker;
  // the rows in [top, top + page) (and five more) are filled there too.
  void RefreshRecordings(int top, int rows_per_page);
  // Reads the recorder's list and the rows in view again while the rows
  // stay shown (after a copy changed their copied marks). When the same
  // recordings come back, checks, marks and the view's selection stay;
  // otherwise checks and the mark follow their recordings.
  void RereadRows(int top, int rows_per_page);
  // Empties the list (no usable recorder); results still on their way are dropped.
  void DeleteAllRows();
  // Fills the rows in view that are still empty, on the worker. While one
  // pass runs, a further call only remembers the newest view for the next.
  void FillVisibleRows(int top, int rows_per_page);
  // Rows of recordings that are gone.
  void RemoveEntries(const std::vector<uint32_t>& entries);

  uint32_t Entry(int row) const { return items_[static_cast<size_t>(row)].row.entry; }
  int FindEntry(uint32_t entry) const;
  const RecordingRow& Row(int row) const { return items_[static_cast<size_t>(row)].row; }
  bool Checked(int row) const { return items_[static_cast<size_t>(row)].checked; }
  void SetCheck(int row, bool checked);
  // Puts `mark` on `row` after clearing every other mark; -1 clears all.
  // The mark stays with its recording wherever its row goes.
  void SetMark(int row, Mark mark);
  Mark MarkOf(int row) const { return mark_entry_ && Entry(row) == *mark_entry_ ? mark_ : kNoMark; }
  // True while a refresh, a fill pass or a read for a sort is on the worker.
  bool Busy() const { return refreshing_ || filling_ || sort_reading_; }

 signals:
  // A refresh ended (rows replaced); ok false when the list could not be read.
  void refreshed(bool ok);
  void rowsFilled();
  // A sort waits for records (true) or is done (false).
  void sortPendingChanged(bool pending);
  // While a sort waits: how many of the rows it needs are read.
  void sortProgress(int read, int total);

 private:
  // What a column sorts by, from the record: it does not change while the
  // recorder stays linked, so it is kept when a re-read empties the row.
  struct SortKey {
    std::string name;
    uint32_t duration = 0;
    uint32_t time_of_day = 0;
    uint32_t day = 0;  // year, month and day as one number
  };
  struct Item {
    RecordingRow row;
    bool checked = false;
    std::optional<SortKey> key;
  };

  void OnRefreshed(uint64_t generation, bool ok, std::vector<RecordingRow> rows);
  void PostRefresh(int top, int rows_per_page);
  void OnFilled(uint64_t generation, std::vector<RecordingRow> rows);
  void TakeFilled(std::vector<RecordingRow>& rows);
  void StartFill();
  // Entries of the rows a fill pass for the view at `top` covers.
  std::vector<uint32_t> EntriesInView(int top, int rows_per_page, bool empty_only) const;
  // The sort: reads what it still needs, or puts the rows in order.
  void ContinueSort();
  void StartSortRead();
  void OnSortRead(uint64_t generation, bool ok, const std::vector<uint32_t>& asked,
                  std::vector<RecordingRow> rows);
  void SetSortPending(bool pending);
  bool NeedsRecords() const { return sort_column_ > kPlaying; }
  static SortKey KeyOf(const RecordingRow& row);
  bool Before(const Item& a, const Item& b) const;
  // Moves the rows into the sort's order; selections, the current index
  // and every other persistent index move with them.
  void ApplyOrder();
  void OrderItems();
  void IndexRows();

  RecorderLink& link_;
  TaskQueue& worker_;
  // Touched only by jobs on the worker.
  std::shared_ptr<RecordingCatalogue> catalogue_;
  std::vector<Item> items_;
  std::unordered_map<uint32_t, int> row_of_;  // entry → row shown
  uint64_t generation_ = 0;
  bool refreshing_ = false;
  bool filling_ = false;
  bool fill_again_ = false;
  int want_top_ = 0;
  int want_page_ = 0;
  std::optional<uint32_t> mark_entry_;
  Mark mark_ = kNoMark;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  bool sort_pending_ = false;
  bool sort_reading_ = false;
  // Entries the pending sort asked for and did not get: not asked again
  // until the next sort or re-read.
  std::vector<uint32_t> sort_unreadable_;
};

// The recordings list control: report view with grid lines, full-row
// select, check boxes and blue text; it asks its model to fill the rows that
// come into view.
class CRecordingListCtrl : public QTableView {
  Q_OBJECT
 public:
  CRecordingListCtrl(RecorderLink& link, TaskQueue& worker, QWidget* parent = nullptr);

  CRecordingListModel* Model() const { return model_; }
  // Sorts as a click on the column's header does (-1: the recorder's order).
  void SortBy(int column, Qt::SortOrder order);
  // Shown over the rows while a sort waits for records.
  QLabel* SortNote() const { return sort_note_; }
  int TopRow() const;
  int RowsPerPage() const;
  void RefreshRecordings();
  // The rows read again in place; the hot item stays on its recording.
  void RereadRows();
  void FillVisibleRows();
  // The current item of the player (the hot item), −1 for none.
  int HotItem() const { return hot_item_.isValid() ? hot_item_.row() : -1; }
  void SetHotItem(int row);
  // Selected rows, top to bottom.
  std::vector<int> SelectedRows() const;

 signals:
  void itemDoubleClicked(int row);
  void contextMenuAt(int row, QPoint global_pos);
  void spacePressed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SizeColumns();
  void PlaceSortNote();

  CRecordingListModel* model_;
  // Follows its recording through sorts and removals of other rows.
  QPersistentModelIndex hot_item_;
  QLabel* sort_note_ = nullptr;
  QTimer* sort_note_delay_ = nullptr;
  // While a RereadRows runs: the hot item's recording, which it follows.
  bool rereading_ = false;
  std::optional<uint32_t> reread_hot_;
};

}  // namespace lyr
