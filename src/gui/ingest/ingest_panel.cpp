/*
 * Runs an ingest station that copies recordings from the connected recorders into an archive
 * folder, showing one table row per recorder, the newest custody log lines, and keeping the
 * options in the profile file. Start may first have the main window let go of its recorder
 * (kReleasing until WindowReleased), then StartStation posts the station's creation and start to
 * the station worker and OnStarted moves kStarting to kRunning or back to kStopped. Stop posts the
 * station's stop to the same worker and OnStopped ends in kStopped. Every run has an id, and a
 * report carrying an old id is dropped, as is any report arriving after the panel is destroyed.
 * state_ changes only in SetRunState, which refreshes the controls and emits runningChanged.
 */
#include "gui/ingest/ingest_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/common/task_queue.h"
#include "platform/trace.h"
#include "settings/profile_file.h"

namespace lyr {

namespace {

// The choices live in the "common" section; the four switches are written as "1" or "0" and read
// back as any nonzero integer meaning on.
constexpr char kSection[] = "common";
constexpr char kArchiveKey[] = "Ingest_Path";
constexpr char kMpegKey[] = "Ingest_Mpeg";
constexpr char kBagKey[] = "Ingest_Bag";
constexpr char kSha1Key[] = "Ingest_Sha1";
constexpr char kDeleteKey[] = "Ingest_Delete";
constexpr char kOrganizationKey[] = "Ingest_Source_Organization";
constexpr char kContactKey[] = "Ingest_Contact_Name";
// The buffer length handed to ReadProfileString for each text choice.
constexpr size_t kTextBuffer = 260;

// Adapts IngestStation to the IngestRun interface that make_run hands back; MakeIngestStation is
// the factory that builds it.
class StationRun : public IngestRun {
 public:
  StationRun(const IngestOptions& options, IngestObserver& observer) : station_(options, observer) {}
  Status Start() override { return station_.Start(); }
  void Stop() override { station_.Stop(); }

 private:
  IngestStation station_;
};

}  // namespace

std::unique_ptr<IngestRun> MakeIngestStation(const IngestOptions& options, IngestObserver& observer) {
  return std::make_unique<StationRun>(options, observer);
}

// Hands the station's reports, made on its workers, to the GUI thread; a
// report that arrives after the panel is gone reaches nobody.
class CIngestPanel::Observer : public IngestObserver {
 public:
  // Each report is copied into a lambda queued on the application object, so it runs on the GUI
  // thread, where the QPointer guard is checked and the run id travels along.
  Observer(QPointer<CIngestPanel> panel, quint64 run) : panel_(std::move(panel)), run_(run) {}

  // The row is captured by value, as the station's own row may change as soon as this returns.
  void RecorderChanged(const RecorderIngestRow& row) override {
    QMetaObject::invokeMethod(
        qApp,
        [guard = panel_, run = run_, row] {
          if (guard) guard->OnRecorderChanged(run, row);
        },
        Qt::QueuedConnection);
  }
  void CustodyAppended(const std::string& json_line) override {
    QMetaObject::invokeMethod(
        qApp,
        [guard = panel_, run = run_, json_line] {
          if (guard) guard->OnCustodyAppended(run, json_line);
        },
        Qt::QueuedConnection);
  }

 private:
  const QPointer<CIngestPanel> panel_;
  const quint64 run_;
};

// The station and its observer: made, started, stopped and destroyed on the
// station worker, so they outlive a panel that closes meanwhile.
struct CIngestPanel::Run {
  // station is declared after observer, so it is destroyed before the observer whose reference it
  // was given.
  Run(QPointer<CIngestPanel> panel, quint64 id) : observer(std::move(panel), id) {}
  Observer observer;
  std::unique_ptr<IngestRun> station;
};

CIngestPanel::CIngestPanel(IngestServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  // Start, Stop and the destructor all post to this queue; without it the program aborts here.
  if (services_.station_worker == nullptr) qFatal("CIngestPanel needs the application's station queue");
  setObjectName("ingestPanel");
  // A tool window of its main window, as the Copy/Burn panel.
  setWindowFlags(Qt::Tool);
  setWindowTitle(tr("Ingest"));
  auto* layout = new QVBoxLayout(this);

  // The progress column holds a bar widget per row, not an item; RowOf fills the other columns
  // with items.
  table_ = new QTableWidget(0, kColumns, this);
  table_->setObjectName("recorders");
  table_->setAccessibleName(tr("Recorders"));
  table_->setHorizontalHeaderLabels(
      {tr("Serial"), tr("Recordings waiting"), tr("Progress"), tr("State"), tr("Last error")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  QHeaderView* header = table_->horizontalHeader();
  for (int column : {kSerial, kWaiting, kState})
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header->resizeSection(kProgress, 140);
  header->setStretchLastSection(true);
  layout->addWidget(table_, 2);

  auto* options = new QGroupBox(tr("Archive"), this);
  auto* form = new QFormLayout(options);
  auto* folder_row = new QHBoxLayout;
  archive_ = new QLineEdit(options);
  archive_->setObjectName("archive");
  browse_ = new QPushButton(tr("&Browse..."), options);
  browse_->setObjectName("browse");
  folder_row->addWidget(archive_, 1);
  folder_row->addWidget(browse_);
  auto* folder_label = new QLabel(tr("Folde&r:"), options);
  folder_label->setBuddy(archive_);
  form->addRow(folder_label, folder_row);

  auto* format_row = new QHBoxLayout;
  bwf_ = new QRadioButton(tr("Broadcast W&AVE"), options);
  bwf_->setObjectName("bwf");
  mpeg_ = new QRadioButton(tr("Raw &MPEG"), options);
  mpeg_->setObjectName("mpeg");
  // The default format; LoadChoices may switch to MPEG.
  bwf_->setChecked(true);
  format_row->addWidget(bwf_);
  format_row->addWidget(mpeg_);
  format_row->addStretch();
  form->addRow(tr("Format:"), format_row);

  auto* checks = new QHBoxLayout;
  bag_ = new QCheckBox(tr("Bag&It package"), options);
  bag_->setObjectName("bag");
  sha1_ = new QCheckBox(tr("SHA-&1 files"), options);
  sha1_->setObjectName("sha1");
  delete_ = new QCheckBox(tr("&Delete after verify"), options);
  delete_->setObjectName("deleteAfterVerify");
  checks->addWidget(bag_);
  checks->addWidget(sha1_);
  checks->addWidget(delete_);
  checks->addStretch();
  form->addRow(checks);

  organization_ = new QLineEdit(options);
  organization_->setObjectName("sourceOrganization");
  contact_ = new QLineEdit(options);
  contact_->setObjectName("contactName");
  auto* organization_label = new QLabel(tr("Source-&Organization:"), options);
  organization_label->setBuddy(organization_);
  auto* contact_label = new QLabel(tr("&Contact-Name:"), options);
  contact_label->setBuddy(contact_);
  form->addRow(organization_label, organization_);
  form->addRow(contact_label, contact_);
  layout->addWidget(options);

  // The mnemonics stay clear of the main window's menus (Alt+F, V, T, W, H),
  // which are live in this tool window too.
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton(tr("&Start"), this);
  start_->setObjectName("start");
  stop_ = new QPushButton(tr("Sto&p"), this);
  stop_->setObjectName("stop");
  note_ = new QLabel(this);
  note_->setObjectName("note");
  note_->setWordWrap(true);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addWidget(note_, 1);
  layout->addLayout(buttons);

  auto* custody_label = new QLabel(tr("Custody &log (latest entries):"), this);
  custody_ = new QListWidget(this);
  custody_->setObjectName("custody");
  custody_->setAccessibleName(tr("Custody log"));
  custody_->setWordWrap(false);
  custody_label->setBuddy(custody_);
  layout->addWidget(custody_label);
  layout->addWidget(custody_, 1);

  // Loaded before the signals are connected, so filling the fields neither saves them back nor
  // updates the controls; UpdateControls is called explicitly afterwards.
  LoadChoices();
  connect(browse_, &QPushButton::clicked, this, &CIngestPanel::ChooseArchive);
  connect(start_, &QPushButton::clicked, this, &CIngestPanel::Start);
  connect(stop_, &QPushButton::clicked, this, &CIngestPanel::Stop);
  connect(archive_, &QLineEdit::textChanged, this, &CIngestPanel::UpdateControls);
  for (QLineEdit* edit : {archive_, organization_, contact_})
    connect(edit, &QLineEdit::editingFinished, this, &CIngestPanel::SaveChoices);
  // bwf_ needs no connection: the two radio buttons share a parent, so checking it unchecks mpeg_,
  // whose toggle saves.
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{mpeg_, bag_, sha1_, delete_})
    connect(button, &QAbstractButton::toggled, this, &CIngestPanel::SaveChoices);
  UpdateControls();
  resize(720, 560);
}

// run_ is moved into the task, so the Run lives until the worker has stopped and dropped its
// station; the observer's guard is null by then, so late reports go nowhere.
CIngestPanel::~CIngestPanel() {
  // The program closes: the station stops on its worker, which the
  // application joins at exit.
  if (run_ != nullptr) {
    services_.station_worker->Post([run = std::move(run_)] {
      if (run->station) run->station->Stop();
      run->station.reset();
    });
  }
}

// Every text is trimmed, so a folder of spaces only counts as none.
IngestOptions CIngestPanel::Options() const {
  IngestOptions options;
  options.archive = archive_->text().trimmed().toStdString();
  options.mpeg = mpeg_->isChecked();
  options.bag = bag_->isChecked();
  options.sha1_files = sha1_->isChecked();
  options.delete_after_verify = delete_->isChecked();
  options.source_organization = organization_->text().trimmed().toStdString();
  options.contact_name = contact_->text().trimmed().toStdString();
  options.sysfs_root = services_.sysfs_root;
  return options;
}

QString CIngestPanel::NoteText() const { return note_->text(); }

// Ignored unless stopped with an archive folder. Starts at once when the window holds no recorder,
// has no release callback, or its release call returns false; refuses with a note while the
// window's recorder is busy; otherwise waits in kReleasing for WindowReleased.
void CIngestPanel::Start() {
  if (state_ != RunState::kStopped || archive_->text().trimmed().isEmpty()) return;
  SaveChoices();
  // Cleared so that a previous run's release note is not appended to this run's.
  release_note_.clear();
  const bool holds = services_.window_holds_recorder && services_.window_holds_recorder();
  if (!holds || !services_.release_window_recorder) {
    StartStation();
    return;
  }
  // Two links to one recorder would read each other's replies, and the
  // drive lock lets only one open it: the window lets go so that its
  // recorder is ingested with the others. Not under a job that uses it.
  if (services_.window_busy && services_.window_busy()) {
    SetNote(
        tr("The recorder in this window is in use (a copy, a delete, a burn or playback). "
           "Start the ingest when that has ended."));
    return;
  }
  if (!services_.release_window_recorder()) {
    StartStation();
    return;
  }
  SetRunState(RunState::kReleasing);
  release_note_ =
      tr("This window let go of its recorder (as Safely Remove does) so that the station ingests "
         "it with the others; File > Connect uses it here again after the ingest.");
  SetNote(release_note_);
}

// A release that comes after Stop cancelled the wait finds kStopped and starts nothing.
void CIngestPanel::WindowReleased() {
  if (state_ == RunState::kReleasing) StartStation();
}

// Only while a station starts or runs, and only when the window holds its recorder; the note
// appears just when the release call succeeds.
void CIngestPanel::WindowLinked() {
  if (state_ != RunState::kStarting && state_ != RunState::kRunning) return;
  if (!services_.release_window_recorder) return;
  if (services_.window_holds_recorder && !services_.window_holds_recorder()) return;
  if (services_.release_window_recorder())
    SetNote(
        tr("A recorder was plugged in while the station runs: this window let go of it so that the "
           "station ingests it."));
}

// Rows and the serial map are cleared together so row indexes stay valid; the new id makes every
// report of older runs stale.
void CIngestPanel::StartStation() {
  table_->setRowCount(0);
  rows_.clear();
  const quint64 id = ++run_id_;
  run_ = std::make_shared<Run>(QPointer<CIngestPanel>(this), id);
  SetRunState(RunState::kStarting);
  if (release_note_.isEmpty()) SetNote(tr("Starting..."));
  Trace("ingest: starting into %s\n", archive_->text().toUtf8().constData());
  services_.station_worker->Post(
      [run = run_, make = services_.make_run, options = Options(), guard = QPointer<CIngestPanel>(this), id] {
        std::string error;
        run->station = make ? make(options, run->observer) : nullptr;
        // A missing factory, a null station and a failed Start all end as an error text; a station
        // that failed to start is dropped on the worker.
        if (run->station == nullptr) {
          error = "no ingest station";
        } else if (Status status = run->station->Start(); !status) {
          error = status.error().Message();
          run->station.reset();
        }
        QMetaObject::invokeMethod(
            qApp,
            [guard, id, error] {
              if (guard) guard->OnStarted(id, error);
            },
            Qt::QueuedConnection);
      });
}

void CIngestPanel::OnStarted(quint64 run, const std::string& error) {
  // A Stop pressed before the start answered has moved the state to kStopping, so this answer is
  // ignored and the queued stop handles the station.
  if (run != run_id_ || state_ != RunState::kStarting) return;
  if (!error.empty()) {
    run_.reset();
    SetRunState(RunState::kStopped);
    SetNote(tr("The station did not start: %1").arg(QString::fromStdString(error)));
    Trace("ingest: start failed: %s\n", error.c_str());
    return;
  }
  SetRunState(RunState::kRunning);
  QString note = tr("Ingesting into %1.").arg(archive_->text().trimmed());
  if (!release_note_.isEmpty()) note += " " + release_note_;
  SetNote(note);
  Trace("ingest: running\n");
}

void CIngestPanel::Stop() {
  if (state_ == RunState::kStopped || state_ == RunState::kStopping) return;
  if (state_ == RunState::kReleasing) {
    // Nothing was started yet.
    SetRunState(RunState::kStopped);
    SetNote(tr("Stopped."));
    return;
  }
  // From kStarting or kRunning: run_ is moved out below, so the panel holds no Run while stopping.
  SetRunState(RunState::kStopping);
  SetNote(tr("Stopping..."));
  Trace("ingest: stopping\n");
  // Stop joins the station's workers, which may be inside an exchange with
  // a recorder: on the station worker, never here. A start still queued
  // there runs first; this stops what it started.
  services_.station_worker->Post([run = std::move(run_), guard = QPointer<CIngestPanel>(this), id = run_id_] {
    if (run->station) run->station->Stop();
    run->station.reset();
    QMetaObject::invokeMethod(
        qApp,
        [guard, id] {
          if (guard) guard->OnStopped(id);
        },
        Qt::QueuedConnection);
  });
}

void CIngestPanel::OnStopped(quint64 run) {
  // A new run cannot begin before this, as Start needs kStopped.
  if (run != run_id_ || state_ != RunState::kStopping) return;
  SetRunState(RunState::kStopped);
  SetNote(tr("Stopped."));
  Trace("ingest: stopped\n");
}

// Finds a recorder's row by serial or appends one with empty items and a 0 to 100 progress bar;
// rows are removed only by StartStation.
int CIngestPanel::RowOf(const std::string& serial) {
  if (auto it = rows_.find(serial); it != rows_.end()) return it->second;
  const int row = table_->rowCount();
  table_->insertRow(row);
  for (int column = 0; column < kColumns; ++column) {
    if (column != kProgress) table_->setItem(row, column, new QTableWidgetItem);
  }
  auto* bar = new QProgressBar(table_);
  bar->setRange(0, 100);
  bar->setAccessibleName(tr("Progress of %1").arg(QString::fromStdString(serial)));
  table_->setCellWidget(row, kProgress, bar);
  table_->item(row, kSerial)->setText(QString::fromStdString(serial));
  rows_.emplace(serial, row);
  return row;
}

void CIngestPanel::OnRecorderChanged(quint64 run, const RecorderIngestRow& recorder) {
  // A stopped run's last reports (its workers saying they ended) still
  // belong to its rows, which stay until the next Start.
  if (run != run_id_) return;
  // A recorder without a serial is keyed by its device name, so it still gets a row of its own.
  const std::string serial = recorder.serial.empty() ? recorder.device : recorder.serial;
  const int row = RowOf(serial);
  table_->item(row, kWaiting)->setText(QString::number(recorder.waiting));
  // The percent is clamped into the bar's range, so 130 shows as 100 and -5 as 0.
  static_cast<QProgressBar*>(table_->cellWidget(row, kProgress))
      ->setValue(std::clamp(recorder.percent, 0, 100));
  table_->item(row, kState)->setText(StateText(recorder.state));
  table_->item(row, kLastError)->setText(QString::fromStdString(recorder.last_error));
  // The tooltip carries the whole error where the column cuts it short.
  table_->item(row, kLastError)->setToolTip(QString::fromStdString(recorder.last_error));
  Trace("ingest: %s %s, %u waiting, %u done%s%s\n", serial.c_str(),
        StateText(recorder.state).toUtf8().constData(), recorder.waiting, recorder.done,
        recorder.last_error.empty() ? "" : ": ", recorder.last_error.c_str());
}

void CIngestPanel::OnCustodyAppended(quint64 run, const std::string& line) {
  if (run != run_id_) return;
  // Newest last, and only the latest: the whole log is the file.
  custody_->addItem(QString::fromStdString(line));
  while (custody_->count() > kCustodyLines) delete custody_->takeItem(0);
  // Oldest lines are removed from the top until kCustodyLines remain, then the view follows the
  // newest.
  custody_->scrollToBottom();
  Trace("ingest: custody %s\n", line.c_str());
}

// Any value outside the six listed states gives an empty text.
QString CIngestPanel::StateText(RecorderIngestState state) const {
  switch (state) {
    case RecorderIngestState::Waiting:
      return tr("Waiting");
    case RecorderIngestState::Copying:
      return tr("Copying");
    case RecorderIngestState::Verifying:
      return tr("Verifying");
    case RecorderIngestState::Finished:
      return tr("Finished");
    case RecorderIngestState::Failed:
      return tr("Failed");
    case RecorderIngestState::Gone:
      return tr("Gone");
  }
  return {};
}

void CIngestPanel::SetRunState(RunState state) {
  // runningChanged is emitted only when IsRunning's answer differs before and after the change.
  const bool was_running = IsRunning();
  state_ = state;
  UpdateControls();
  if (was_running != IsRunning()) emit runningChanged(IsRunning());
}

// Runs on every edit of the folder and every state change; the hint replaces the note only when
// stopped without a folder, so a failed start's message otherwise stays.
void CIngestPanel::UpdateControls() {
  const bool stopped = state_ == RunState::kStopped;
  const bool no_archive = archive_->text().trimmed().isEmpty();
  start_->setEnabled(stopped && !no_archive);
  // Why Start is not available.
  if (stopped && no_archive) SetNote(tr("Choose the archive folder, then Start."));
  stop_->setEnabled(state_ != RunState::kStopped && state_ != RunState::kStopping);
  // The options are the running station's: they change only between runs.
  for (QWidget* option : std::initializer_list<QWidget*>{archive_, browse_, bwf_, mpeg_, bag_, sha1_, delete_,
                                                         organization_, contact_})
    option->setEnabled(stopped);
}

void CIngestPanel::SetNote(const QString& text) { note_->setText(text); }

// Opened non-modally and deleted on close; a choice made after a run started, or an empty one, is
// ignored.
void CIngestPanel::ChooseArchive() {
  auto* browser = new QFileDialog(this, tr("Archive folder"), archive_->text());
  browser->setAttribute(Qt::WA_DeleteOnClose);
  browser->setFileMode(QFileDialog::Directory);
  browser->setOption(QFileDialog::ShowDirsOnly);
  connect(browser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
    if (folder.isEmpty() || state_ != RunState::kStopped) return;
    archive_->setText(folder);
    SaveChoices();
  });
  browser->open();
}

// Without a profile path the defaults stay: Broadcast WAVE, every box unticked, empty texts.
void CIngestPanel::LoadChoices() {
  const std::string& file = services_.config_path;
  if (file.empty()) return;
  auto text = [&](const char* key) {
    return QString::fromStdString(ReadProfileString(file, kSection, key, "", kTextBuffer));
  };
  archive_->setText(text(kArchiveKey));
  (ReadProfileInt(file, kSection, kMpegKey, 0) != 0 ? mpeg_ : bwf_)->setChecked(true);
  bag_->setChecked(ReadProfileInt(file, kSection, kBagKey, 0) != 0);
  sha1_->setChecked(ReadProfileInt(file, kSection, kSha1Key, 0) != 0);
  delete_->setChecked(ReadProfileInt(file, kSection, kDeleteKey, 0) != 0);
  organization_->setText(text(kOrganizationKey));
  contact_->setText(text(kContactKey));
}

// Writes all seven choices on each call, from the trimmed values Options reads.
void CIngestPanel::SaveChoices() const {
  const std::string& file = services_.config_path;
  if (file.empty()) return;
  const IngestOptions options = Options();
  WriteProfileString(file, kSection, kArchiveKey, options.archive);
  WriteProfileString(file, kSection, kMpegKey, options.mpeg ? "1" : "0");
  WriteProfileString(file, kSection, kBagKey, options.bag ? "1" : "0");
  WriteProfileString(file, kSection, kSha1Key, options.sha1_files ? "1" : "0");
  WriteProfileString(file, kSection, kDeleteKey, options.delete_after_verify ? "1" : "0");
  WriteProfileString(file, kSection, kOrganizationKey, options.source_organization);
  WriteProfileString(file, kSection, kContactKey, options.contact_name);
}

}  // namespace lyr
