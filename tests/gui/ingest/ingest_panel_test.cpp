/*
 * Tests for CIngestPanel that run it against a fake station instead of a real one. Services()
 * hands the panel a make_run factory that builds FakeRun objects, and every run writes into one
 * shared FakeStation. A successful Start stores the panel's observer there. Tests then send
 * reports through that observer from a separate thread and wait for the table, custody list, note
 * and buttons to change. FakeRun::Stop can be held on an event, so a test can check that a
 * stopping station does not block the GUI thread. The window_* callbacks let a test say whether
 * the main window holds or is using the recorder, and they count release requests.
 */
#include "gui/ingest/ingest_panel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "gui/common/task_queue.h"
#include "platform/event.h"
#include "support/qt_env.h"
#include "support/temp_dir.h"

using namespace lyr;
using lyr_test::WaitFor;

namespace {

// What the stand-in station saw and how it behaves; shared with the runs it
// makes on the station worker.
struct FakeStation {
  // Guards observer and started, which runs write from the station's side while the test reads
  // them.
  std::mutex mutex;
  // Set by a successful Start and cleared by Stop, so null means no run is live; StartRunning and
  // FromWorker depend on this.
  IngestObserver* observer = nullptr;
  // Start pushes before it checks start_error, so failed starts are recorded here too.
  std::vector<IngestOptions> started;
  std::string start_error;  // non-empty: Start fails with it
  // Manual reset and created signalled, so Stop returns at once unless a test calls ResetEvent
  // first.
  Event stop_may_end{Event::Reset::Manual,
                     true};  // Stop waits for it, as a station joining a stuck worker would
  // Atomic so the test can read the count without taking the mutex while Stop may be running.
  std::atomic<int> stops{0};

  // Takes the lock because Start and Stop change observer from another thread.
  IngestObserver* Observer() {
    std::lock_guard lock(mutex);
    return observer;
  }
};

class FakeRun : public IngestRun {
 public:
  FakeRun(FakeStation& fake, const IngestOptions& options, IngestObserver& observer)
      : fake_(fake), options_(options), observer_(observer) {}
  Status Start() override {
    std::lock_guard lock(fake_.mutex);
    fake_.started.push_back(options_);
    // On failure observer stays null, so the panel has nothing to report to.
    if (!fake_.start_error.empty()) return Error::Code(kErrorInvalidParameter, fake_.start_error);
    fake_.observer = &observer_;
    return {};
  }
  void Stop() override {
    // Waits before locking, so Observer() and reads of started never block while Stop is held.
    fake_.stop_may_end.Wait();
    std::lock_guard lock(fake_.mutex);
    fake_.observer = nullptr;
    ++fake_.stops;
  }

 private:
  FakeStation& fake_;
  // Kept by value so started receives a copy that does not depend on the panel's object.
  IngestOptions options_;
  IngestObserver& observer_;
};

// The default error is empty, which shows up as an empty last-error cell.
RecorderIngestRow Row(const char* serial, uint32_t waiting, int percent, RecorderIngestState state,
                      const char* error = "") {
  RecorderIngestRow row;
  row.serial = serial;
  row.waiting = waiting;
  row.percent = percent;
  row.state = state;
  row.last_error = error;
  return row;
}

struct IngestPanelTest : ::testing::Test {
  lyr_test::TempDir dir;
  std::string config = dir.path().string() + "/cfgfile.ini";
  FakeStation fake;
  TaskQueue station_worker;
  // Read by the window callbacks each time they are called; the tests change them between panel
  // calls.
  bool holds = false, busy = false;
  int releases = 0;

  IngestServices Services() {
    IngestServices services;
    services.station_worker = &station_worker;
    services.config_path = config;
    // Captures this, so the fixture must outlive the panel; each test's panel is a local and is
    // destroyed first.
    services.make_run = [this](const IngestOptions& options, IngestObserver& observer) {
      return std::make_unique<FakeRun>(fake, options, observer);
    };
    services.window_holds_recorder = [this] { return holds; };
    services.window_busy = [this] { return busy; };
    // Always reports success and only counts the calls; the tests decide when the release
    // completes by calling WindowReleased.
    services.release_window_recorder = [this] {
      ++releases;
      return true;
    };
    return services;
  }
  std::unique_ptr<CIngestPanel> MakePanel() { return std::make_unique<CIngestPanel>(Services()); }

  void StartRunning(CIngestPanel& panel) {
    panel.ArchiveEdit()->setText(QString::fromStdString(dir.path().string()));
    panel.Start();
    // Waits for both signs: the observer shows the run started, and an enabled Stop shows the
    // panel noticed.
    ASSERT_TRUE(WaitFor([&] { return fake.Observer() != nullptr && panel.StopButton()->isEnabled(); }));
  }
  // Reports made on another thread, as the station's workers make them.
  void FromWorker(const std::function<void(IngestObserver&)>& report) {
    // Reads the observer up front, so the reports go to the run that is live at this moment.
    IngestObserver* observer = fake.Observer();
    ASSERT_NE(observer, nullptr);
    // join makes the reports finish before returning, which is why capturing by reference is fine,
    // but the panel may apply them later, so tests still WaitFor.
    std::thread([&] { report(*observer); }).join();
  }
  static QString Cell(const CIngestPanel& panel, int row, int column) {
    return panel.Table()->item(row, column)->text();
  }
};

TEST_F(IngestPanelTest, RowsFollowTheStationByRecorderSerial) {
  auto panel = MakePanel();
  StartRunning(*panel);
  FromWorker([](IngestObserver& o) {
    o.RecorderChanged(Row("SER-A", 3, 0, RecorderIngestState::Waiting));
    o.RecorderChanged(Row("SER-B", 5, 40, RecorderIngestState::Copying));
    o.RecorderChanged(Row("SER-A", 1, 70, RecorderIngestState::Verifying));
    o.RecorderChanged(Row("SER-B", 5, 40, RecorderIngestState::Failed, "the link stalled"));
  });
  // The "Failed" state in row 1 comes from the last report, so waiting for it means all four
  // reports were applied.
  ASSERT_TRUE(WaitFor([&] { return panel->Table()->rowCount() == 2 && Cell(*panel, 1, 3) == "Failed"; }));
  // One row per serial, in the order the recorders came, updated in place.
  EXPECT_EQ(Cell(*panel, 0, CIngestPanel::kSerial), "SER-A");
  // SER-A's second report replaced its first in place: waiting went from 3 to 1 and the row count
  // did not grow.
  EXPECT_EQ(Cell(*panel, 0, CIngestPanel::kWaiting), "1");
  EXPECT_EQ(static_cast<QProgressBar*>(panel->Table()->cellWidget(0, CIngestPanel::kProgress))->value(), 70);
  EXPECT_EQ(Cell(*panel, 0, CIngestPanel::kState), "Verifying");
  EXPECT_EQ(Cell(*panel, 0, CIngestPanel::kLastError), "");
  EXPECT_EQ(Cell(*panel, 1, CIngestPanel::kSerial), "SER-B");
  EXPECT_EQ(Cell(*panel, 1, CIngestPanel::kLastError), "the link stalled");
}

TEST_F(IngestPanelTest, CustodyListKeepsTheLatestEntriesNewestLast) {
  auto panel = MakePanel();
  StartRunning(*panel);
  // Sends seven entries more than the list keeps, numbered 0 to kCustodyLines+6.
  const int total = CIngestPanel::kCustodyLines + 7;
  FromWorker([&](IngestObserver& o) {
    for (int i = 0; i < total; ++i) o.CustodyAppended("{\"n\":" + std::to_string(i) + "}");
  });
  ASSERT_TRUE(WaitFor([&] {
    const QListWidget* list = panel->CustodyList();
    // Waits for the newest entry, which proves every append has been applied.
    return list->count() > 0 && list->item(list->count() - 1)->text() == QString("{\"n\":%1}").arg(total - 1);
  }));
  EXPECT_EQ(panel->CustodyList()->count(), CIngestPanel::kCustodyLines);
  // The oldest seven (0–6) were dropped, so the list now starts at 7.
  EXPECT_EQ(panel->CustodyList()->item(0)->text(), "{\"n\":7}");
}

TEST_F(IngestPanelTest, StartAndStopFollowTheRunAndStopNeverWaitsOnTheGuiThread) {
  auto panel = MakePanel();
  // With no archive folder, Start stays disabled.
  panel->ArchiveEdit()->clear();
  EXPECT_FALSE(panel->StartButton()->isEnabled()) << "no archive folder";
  EXPECT_FALSE(panel->StopButton()->isEnabled());
  StartRunning(*panel);
  EXPECT_FALSE(panel->StartButton()->isEnabled());
  EXPECT_FALSE(panel->ArchiveEdit()->isEnabled()) << "the options are the running station's";
  FromWorker([](IngestObserver& o) { o.RecorderChanged(Row("OLD", 1, 0, RecorderIngestState::Copying)); });
  ASSERT_TRUE(WaitFor([&] { return panel->Table()->rowCount() == 1; }));

  // The station's Stop hangs on a recorder: the panel says it is stopping
  // and the GUI thread goes on.
  fake.stop_may_end.ResetEvent();
  // Returns even though FakeRun::Stop is blocked on the event.
  panel->Stop();
  EXPECT_TRUE(panel->IsRunning());
  EXPECT_FALSE(panel->StartButton()->isEnabled());
  EXPECT_FALSE(panel->StopButton()->isEnabled());
  QTest::qWait(50);
  // After 50 ms no stop has finished, which shows the panel returned while the station was still
  // stopping.
  EXPECT_EQ(fake.stops.load(), 0);
  // Releases the held Stop; only then does the panel leave the running state.
  fake.stop_may_end.Set();
  ASSERT_TRUE(WaitFor([&] { return !panel->IsRunning(); }));
  EXPECT_EQ(fake.stops.load(), 1);
  EXPECT_TRUE(panel->StartButton()->isEnabled());
  EXPECT_TRUE(panel->ArchiveEdit()->isEnabled());

  // A new run starts with no rows.
  StartRunning(*panel);
  // Rows from the earlier run ("OLD") are gone.
  EXPECT_EQ(panel->Table()->rowCount(), 0);
}

TEST_F(IngestPanelTest, AStationThatDoesNotStartSaysWhyAndCanBeStartedAgain) {
  fake.start_error = "the archive folder cannot be written";
  auto panel = MakePanel();
  panel->ArchiveEdit()->setText(QString::fromStdString(dir.path().string()));
  panel->Start();
  // A failed Start ends with the panel not running and the error shown in the note.
  ASSERT_TRUE(WaitFor([&] { return !panel->IsRunning(); }));
  EXPECT_TRUE(panel->NoteText().contains("the archive folder cannot be written"))
      << panel->NoteText().toStdString();
  EXPECT_TRUE(panel->StartButton()->isEnabled());
  EXPECT_FALSE(panel->StopButton()->isEnabled());
}

TEST_F(IngestPanelTest, OptionsAreRememberedAndGivenToTheStation) {
  {
    auto panel = MakePanel();
    panel->ArchiveEdit()->setText("/archive/one");
    panel->findChild<QRadioButton*>("mpeg")->setChecked(true);
    panel->findChild<QCheckBox*>("bag")->setChecked(true);
    panel->findChild<QCheckBox*>("deleteAfterVerify")->setChecked(true);
    panel->findChild<QLineEdit*>("sourceOrganization")->setText("County Archive");
    panel->findChild<QLineEdit*>("contactName")->setText("R. Keeper");
    // Start saves the options to the config file before the run begins.
    panel->Start();  // keeps the choices as it starts
    ASSERT_TRUE(WaitFor([&] { return fake.Observer() != nullptr; }));
  }
  // A new panel using the same config path reads the saved choices back.
  auto again = MakePanel();
  const IngestOptions kept = again->Options();
  EXPECT_EQ(kept.archive, "/archive/one");
  EXPECT_TRUE(kept.mpeg);
  EXPECT_TRUE(kept.bag);
  // sha1 was left unticked, so it comes back false.
  EXPECT_FALSE(kept.sha1_files);
  EXPECT_TRUE(kept.delete_after_verify);
  EXPECT_EQ(kept.source_organization, "County Archive");
  EXPECT_EQ(kept.contact_name, "R. Keeper");
  // Locks because started was written on the station's side.
  std::lock_guard lock(fake.mutex);
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0].contact_name, "R. Keeper");
  EXPECT_TRUE(fake.started[0].delete_after_verify);
}

TEST_F(IngestPanelTest, TheWindowLetsGoOfItsRecorderBeforeTheStationStarts) {
  holds = true;
  busy = true;
  auto panel = MakePanel();
  panel->ArchiveEdit()->setText(QString::fromStdString(dir.path().string()));
  // A job of the window uses the recorder: nothing starts, the user is told.
  panel->Start();
  // While the window is busy, Start refuses and does not ask for a release.
  EXPECT_FALSE(panel->IsRunning());
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(panel->NoteText().contains("in use")) << panel->NoteText().toStdString();

  busy = false;
  panel->Start();
  // Once the window is idle, Start asks it to release the recorder but holds the station back
  // until WindowReleased.
  EXPECT_EQ(releases, 1);
  QTest::qWait(50);
  {
    std::lock_guard lock(fake.mutex);
    EXPECT_TRUE(fake.started.empty()) << "the station started before the window let go";
  }
  // This is the signal that lets the held start go ahead.
  panel->WindowReleased();
  ASSERT_TRUE(WaitFor([&] { return fake.Observer() != nullptr && panel->StopButton()->isEnabled(); }));
  EXPECT_TRUE(panel->NoteText().contains("File > Connect")) << panel->NoteText().toStdString();

  // A recorder the window links while the station runs is let go too.
  panel->WindowLinked();
  EXPECT_EQ(releases, 2);
}

TEST_F(IngestPanelTest, MnemonicsAreUniqueAndLeaveTheMainMenusAlone) {
  // The main window's menu mnemonics are live in its tool windows too; a
  // shared letter is ambiguous and then neither fires.
  auto panel = MakePanel();
  QString texts;
  for (const QAbstractButton* button : panel->findChildren<QAbstractButton*>())
    texts += button->text() + "\n";
  for (const QLabel* label : panel->findChildren<QLabel*>()) texts += label->text() + "\n";
  // Starts with the main menu letters already taken, so a panel mnemonic that reuses one of them
  // fails.
  std::set<QChar> taken = {'f', 'v', 't', 'w', 'h'};
  // Each '&' marks the next character; stepping to i+2 skips the marked character itself.
  for (qsizetype i = texts.indexOf('&'); i >= 0 && i + 1 < texts.size(); i = texts.indexOf('&', i + 2)) {
    const QChar key = texts[i + 1].toLower();
    EXPECT_TRUE(taken.insert(key).second) << "Alt+" << QString(key).toStdString() << " is taken";
  }
  // Five menu letters plus at least ten distinct mnemonics from the panel.
  EXPECT_GE(taken.size(), 5u + 10u);
}

}  // namespace
