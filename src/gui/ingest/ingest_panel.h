#pragma once
// The Ingest panel: runs the ingest station (the same one `lyrctl ingest
// --watch` runs) from the window. One row per recorder the station serves,
// the archive folder and the options, Start and Stop, and the custody log's
// latest entries.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ingest/ingest_station.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace lyr {

class TaskQueue;

// What the panel runs: the station, or a stand-in in the panel's tests.
class IngestRun {
 public:
  virtual ~IngestRun() = default;
  virtual Status Start() = 0;
  virtual void Stop() = 0;
};
using IngestRunMaker = std::function<std::unique_ptr<IngestRun>(const IngestOptions&, IngestObserver&)>;

// The real station behind IngestRun.
std::unique_ptr<IngestRun> MakeIngestStation(const IngestOptions& options, IngestObserver& observer);

struct IngestServices {
  // Starts and stops the station; its owner outlives the panel and joins it
  // at exit. A stop joins the station's workers, which may wait on a
  // recorder: never on the GUI thread.
  TaskQueue* station_worker = nullptr;
  IngestRunMaker make_run = MakeIngestStation;
  std::string config_path;  // cfgfile.ini, where the choices are kept; empty keeps nothing
  std::string sysfs_root;   // empty: the default
  // The window's own link: whether it holds a recorder, whether a copy, a
  // delete, a burn or playback uses it, and how it lets go (Safely Remove,
  // which reports through WindowReleased; false when it cannot be asked).
  // Unset: the window holds none.
  std::function<bool()> window_holds_recorder;
  std::function<bool()> window_busy;
  std::function<bool()> release_window_recorder;
};

class CIngestPanel : public QWidget {
  Q_OBJECT
 public:
  // How many custody log lines the panel keeps; older ones scroll away.
  static constexpr int kCustodyLines = 200;
  enum Column { kSerial, kWaiting, kProgress, kState, kLastError, kColumns };

  explicit CIngestPanel(IngestServices services, QWidget* parent = nullptr);
  ~CIngestPanel() override;  // a running station is stopped on the station worker

  // Start: the window lets go of its recorder first (the station serves it
  // with the others), unless a job of the window uses it.
  void Start();
  void Stop();
  bool IsRunning() const { return state_ != RunState::kStopped; }
  // The window's recorder was let go (or a release it asked for ended).
  void WindowReleased();
  // The window linked a recorder while the station runs: it lets go again.
  void WindowLinked();

  IngestOptions Options() const;
  QTableWidget* Table() const { return table_; }
  QListWidget* CustodyList() const { return custody_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* StopButton() const { return stop_; }
  QLineEdit* ArchiveEdit() const { return archive_; }
  QString NoteText() const;

  // From the station (through the observer, on this thread).
  void OnRecorderChanged(quint64 run, const RecorderIngestRow& row);
  void OnCustodyAppended(quint64 run, const std::string& line);
  void OnStarted(quint64 run, const std::string& error);  // empty: it runs
  void OnStopped(quint64 run);

 signals:
  // Started, failed to start or stopped.
  void runningChanged(bool running);

 private:
  enum class RunState { kStopped, kReleasing, kStarting, kRunning, kStopping };
  class Observer;
  struct Run;

  void StartStation();
  void SetRunState(RunState state);
  void UpdateControls();
  void SetNote(const QString& text);
  void ChooseArchive();
  void LoadChoices();
  void SaveChoices() const;
  int RowOf(const std::string& serial);
  QString StateText(RecorderIngestState state) const;

  IngestServices services_;
  RunState state_ = RunState::kStopped;
  quint64 run_id_ = 0;  // reports of an earlier run are let fall
  std::shared_ptr<Run> run_;
  QTableWidget* table_ = nullptr;
  QLineEdit* archive_ = nullptr;
  QPushButton* browse_ = nullptr;
  QRadioButton* bwf_ = nullptr;
  QRadioButton* mpeg_ = nullptr;
  QCheckBox* bag_ = nullptr;
  QCheckBox* sha1_ = nullptr;
  QCheckBox* delete_ = nullptr;
  QLineEdit* organization_ = nullptr;
  QLineEdit* contact_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* note_ = nullptr;
  QString release_note_;  // this run began with the window letting go of its recorder
  QListWidget* custody_ = nullptr;
  std::map<std::string, int> rows_;  // serial -> table row
};

}  // namespace lyr
