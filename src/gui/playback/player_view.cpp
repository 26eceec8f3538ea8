/*
 * Plays the recordings on the linked recorder and shows them with a waveform, a level meter,
 * transport buttons, speed, volume and position sliders. Starts, seeks and stops run as tasks on
 * player_worker_ against SoundOutput. Their replies come back to the GUI thread as queued calls on
 * the application object, guarded by a QPointer to the view. ticket_ grows with each start and
 * each active stop, so any reply or end notice carrying an older ticket is ignored. While playing,
 * timers poll the position, the peaks and the waveform cursor. Buttons, menus and shortcuts emit
 * copy, delete and burn-list requests holding the selected recordings' entry numbers.
 */
#include "gui/playback/player_view.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

#include "gui/common/task_queue.h"
#include "gui/playback/level_meter.h"
#include "gui/playback/recording_list.h"
#include "gui/playback/wave_static.h"
#include "link/recorder_link.h"
#include "platform/trace.h"
#include "playback/sdl/sdl_sound_backend.h"

namespace lyr {
namespace {

constexpr int kPositionUpdateMs = 500;
constexpr int kMeterUpdateMs = 50;
constexpr int kWaveCursorUpdateMs = 100;
// While FR is held, RewindStep runs every 1400 ms and jumps back 3 s from the current time.
constexpr int kRewindStepMs = 1400;
// The jump of Ctrl+Left and Ctrl+Right.
constexpr int kSeekStepSeconds = 10;
// How long after a held key's last repeat the hold counts as ended; it must exceed the delay
// before the first autorepeat.
constexpr int kKeyHoldMs = 750;

// The transport buttons' pictures (icons 163 to 169).
enum class Icon { kPlay, kPause, kStop, kPrev, kNext, kRewind, kForward };

// Draws the picture at run time on a transparent 20×20 pixmap in dark grey, so no image files are
// needed.
QIcon TransportIcon(Icon icon) {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40));
  // An 8-pixel-wide triangle spanning y 4 to 16 with its point at y 10. It points right from x, or
  // left with its point at x.
  auto triangle = [&](double x, bool right) {
    if (right) {
      p.drawPolygon(QPolygonF({QPointF(x, 4), QPointF(x + 8, 10), QPointF(x, 16)}));
    } else {
      p.drawPolygon(QPolygonF({QPointF(x + 8, 4), QPointF(x, 10), QPointF(x + 8, 16)}));
    }
  };
  switch (icon) {
    case Icon::kPlay:
      triangle(6, true);
      break;
    case Icon::kPause:
      p.drawRect(5, 4, 3, 12);
      p.drawRect(12, 4, 3, 12);
      break;
    case Icon::kStop:
      p.drawRect(5, 5, 10, 10);
      break;
    case Icon::kPrev:
      p.drawRect(4, 4, 2, 12);
      triangle(7, false);
      break;
    case Icon::kNext:
      triangle(5, true);
      p.drawRect(14, 4, 2, 12);
      break;
    case Icon::kRewind:
      triangle(2, false);
      triangle(10, false);
      break;
    case Icon::kForward:
      triangle(2, true);
      triangle(10, true);
      break;
  }
  return QIcon(pixmap);
}

QPushButton* TransportButton(const char* name, const QString& text, Icon icon, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setToolTip(text);
  button->setAccessibleName(text);
  button->setIcon(TransportIcon(icon));
  // Reached with Tab; Space held on FF or FR holds it as the mouse would.
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// "Stop (S)": the tooltip names the keys that do what the control does.
QString WithKeys(const QString& text, const QList<QKeySequence>& keys) {
  QStringList shown;
  for (const QKeySequence& key : keys) {
    const QString name = key.toString(QKeySequence::NativeText);
    if (!name.isEmpty() && !name.startsWith("Media")) shown << name;
  }
  return shown.isEmpty() ? text : QString("%1 (%2)").arg(text, shown.join(", "));
}

}  // namespace

// What the sound output tells the view, passed to the GUI thread. An end
// notice names the start it belongs to, so that one arriving after the next
// start cannot stop it.
// The sound output's notices come from its own threads. They are handed to
// the application object and reach the view only if it is still there: the
// guard is made on the GUI thread and read only there.
class CPlayerView::Notices final : public PlayerNotices {
 public:
  explicit Notices(CPlayerView* view) : view_(view) {}
  // Runs on a sound thread: the box is built later on the GUI thread, parented to the view, and
  // dropped if the view is gone by then.
  void Message(const std::string& text, const std::string& caption) override {
    QMetaObject::invokeMethod(
        qApp,
        [view = view_, text, caption] {
          if (view.isNull()) return;
          QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                          QString::fromStdString(text), QMessageBox::Ok, view.data());
          box.exec();
        },
        Qt::QueuedConnection);
  }
  // The ticket is read when the notice is sent. The view's own ticket has moved on if it stopped
  // or started again since, and then the notice does nothing.
  void PlaybackEnded(uint32_t error) override {
    Trace("player: playback ended (%u)\n", error);
    QMetaObject::invokeMethod(
        qApp,
        [view = view_, ticket = ticket_.load()] {
          if (!view.isNull() && ticket == view->ticket_) view->OnPlaybackEnded();
        },
        Qt::QueuedConnection);
  }
  // Set on the player worker just before each PlayRecording and read on the sound output's
  // threads, hence atomic.
  std::atomic<uint64_t> ticket_{0};

 private:
  const QPointer<CPlayerView> view_;
};

CPlayerView::CPlayerView(RecorderLink& link, TaskQueue& worker, TaskQueue& player_worker,
                         RecorderModel& model, PlayerBuffer* player_buffer,
                         std::unique_ptr<SoundBackend> backend, QWidget* parent)
    : QWidget(parent),
      link_(link),
      worker_(worker),
      player_worker_(player_worker),
      model_(model),
      notices_(std::make_unique<Notices>(this)) {
  setObjectName("playerView");
  // With no backend given, one is chosen here; the reason for the choice, if any, only goes to the
  // trace.
  if (backend == nullptr) {
    std::string why;
    backend = ChooseSoundBackend(&why);
    if (!why.empty()) Trace("player: %s\n", why.c_str());
  }
  sound_ = std::make_unique<SoundOutput>(link, player_buffer, std::move(backend), *notices_);
  list_ = new CRecordingListCtrl(link, worker, this);
  BuildControls();
  // Start-up: primary volume full, the sound device ready.
  PlayerControl player(*sound_);
  (void)player.SetVolume(0);
  (void)player.InitAudio();
  // Registered last, once the controls it updates exist; the destructor removes it first.
  model_.AddListener(this);
}

CPlayerView::~CPlayerView() {
  // Removed before anything else, so no model notice reaches a view that is partly torn down.
  model_.RemoveListener(this);
  position_timer_->stop();
  meter_timer_->stop();
  wave_timer_->stop();
  rewind_timer_->stop();
  if (wave_ != nullptr) wave_->Release();
  ++ticket_;
  // The sound output and its notices go with the last task: the starts and
  // seeks queued before it still use them, and the window does not wait.
  std::shared_ptr<SoundOutput> sound(std::move(sound_));
  std::shared_ptr<Notices> notices(std::move(notices_));
  player_worker_.Post([sound, notices] {
    sound->StopPlayback();
    sound->ShutdownAudio();
  });
}

void CPlayerView::BuildControls() {
  play_ = TransportButton("playButton", tr("Play"), Icon::kPlay, this);
  stop_ = TransportButton("stopButton", tr("Stop"), Icon::kStop, this);
  prev_ = TransportButton("prevButton", tr("Prev"), Icon::kPrev, this);
  fr_ = TransportButton("frButton", tr("FR"), Icon::kRewind, this);
  ff_ = TransportButton("ffButton", tr("FF"), Icon::kForward, this);
  next_ = TransportButton("nextButton", tr("Next"), Icon::kNext, this);
  action_ = new QPushButton(tr("Add to Burn List"), this);
  action_->setObjectName("actionButton");

  speed_ = new QSlider(Qt::Horizontal, this);
  speed_->setObjectName("speedSlider");
  // The slider counts tenths of normal speed: 5 to 20 is 50 % to 200 %, and 10 is 100 %.
  speed_->setRange(5, 20);
  speed_->setTickPosition(QSlider::TicksBelow);
  // Ticks count from the minimum: every 25 % puts one at 100 %.
  speed_->setTickInterval(5);
  speed_->setValue(10);
  speed_->setToolTip(tr("Playback speed"));
  speed_->setAccessibleName(tr("Playback speed"));
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName("volumeSlider");
  // 5000 is full volume, since the value handed on is v - 5000, from -5000 up to 0.
  volume_->setRange(0, 5000);
  volume_->setValue(5000);
  volume_->setToolTip(tr("Volume"));
  volume_->setAccessibleName(tr("Volume"));
  position_ = new QSlider(Qt::Horizontal, this);
  position_->setObjectName("positionSlider");
  // Empty and disabled until a start succeeds and OnPlayStarted sets the range to the duration.
  position_->setRange(0, 0);
  position_->setEnabled(false);
  position_->setAccessibleName(tr("Position"));
  list_->setAccessibleName(tr("Recordings"));
  time_text_ = new QLabel(FormatReadout(0, 0), this);
  time_text_->setObjectName("timeText");
  speed_text_ = new QLabel("100%", this);
  speed_text_->setObjectName("speedText");
  wave_ = new CWaveStatic(link_, worker_, this);
  wave_->setMinimumHeight(90);
  wave_->setAccessibleName(tr("Waveform"));
  meter_ = new CLevelMeter(this);
  meter_->setMinimumSize(160, 36);
  meter_->setAccessibleName(tr("Level meter"));

  auto* transport = new QHBoxLayout;
  for (QPushButton* b : {play_, stop_, prev_, fr_, ff_, next_}) transport->addWidget(b);
  transport->addSpacing(12);
  transport->addWidget(position_, 1);
  transport->addWidget(time_text_);

  auto* sliders = new QGridLayout;
  sliders->addWidget(new QLabel(tr("Playback speed"), this), 0, 0);
  sliders->addWidget(speed_, 0, 1);
  sliders->addWidget(speed_text_, 0, 2);
  sliders->addWidget(new QLabel(tr("Volume"), this), 1, 0);
  sliders->addWidget(volume_, 1, 1);
  auto* lower = new QHBoxLayout;
  lower->addLayout(sliders, 1);
  lower->addWidget(meter_);
  lower->addWidget(action_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(wave_);
  layout->addLayout(transport);
  layout->addLayout(lower);

  // Tab leaves the list instead of walking its cells, and goes through the
  // window as it reads: the list, the transport, the position, then the
  // sliders and the action button.
  QWidget* order[] = {list_, play_, stop_, prev_, fr_, ff_, next_, position_, speed_, volume_, action_};
  list_->setTabKeyNavigation(false);
  // Chains each widget to the next: list to play, play to stop, and so on to the action button.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Each timer is parented to the view and left stopped; a successful start starts the first
  // three, and holding FR starts the rewind timer.
  auto make_timer = [this](int ms, void (CPlayerView::*slot)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
  };
  position_timer_ = make_timer(kPositionUpdateMs, &CPlayerView::UpdatePosition);
  meter_timer_ = make_timer(kMeterUpdateMs, &CPlayerView::UpdateMeter);
  wave_timer_ = make_timer(kWaveCursorUpdateMs, &CPlayerView::UpdateWaveCursor);
  rewind_timer_ = make_timer(kRewindStepMs, &CPlayerView::RewindStep);

  connect(play_, &QPushButton::clicked, this, &CPlayerView::PlayPause);
  connect(stop_, &QPushButton::clicked, this, &CPlayerView::StopPlayback);
  connect(next_, &QPushButton::clicked, this, &CPlayerView::Next);
  connect(prev_, &QPushButton::clicked, this, &CPlayerView::Prev);
  connect(ff_, &QPushButton::pressed, this, &CPlayerView::OnFfPressed);
  connect(ff_, &QPushButton::released, this, &CPlayerView::OnFfReleased);
  connect(fr_, &QPushButton::pressed, this, &CPlayerView::OnFrPressed);
  connect(fr_, &QPushButton::released, this, &CPlayerView::OnFrReleased);
  connect(action_, &QPushButton::clicked, this, &CPlayerView::OnActionButton);
  connect(speed_, &QSlider::valueChanged, this, [this](int s) {
    (void)PlayerControl(*sound_).SetSpeedPercent(s * 10);
    speed_text_->setText(QString::asprintf("%d%%", s * 10));
  });
  connect(volume_, &QSlider::valueChanged, this,
          [this](int v) { (void)PlayerControl(*sound_).SetVolume(v - 5000); });
  connect(position_, &QSlider::sliderMoved, this, [this](int p) {
    // While a drag is in progress, position_update_ stays false so UpdatePosition does not pull
    // the thumb back; the readout follows the drag instead.
    if (state_ == State::kStopped) return;
    position_update_ = false;
    time_text_->setText(FormatReadout(p, total_seconds_));
  });
  connect(position_, &QSlider::sliderReleased, this, [this] {
    if (state_ == State::kStopped) return;
    position_update_ = true;
    // The single seek of a drag, done when the thumb is let go.
    SeekTo(position_->value());
  });
  connect(position_, &QSlider::actionTriggered, this, &CPlayerView::OnPositionAction);
  connect(list_->Model(), &CRecordingListModel::refreshed, this, [this](bool ok) {
    if (!ok || list_->Model()->rowCount() == 0) return;
    // Where the first row is, for runs that click it on a virtual display.
    const QRect cell = list_->visualRect(list_->Model()->index(0, CRecordingListModel::kIndex));
    const QPoint at = list_->viewport()->mapToGlobal(cell.center());
    Trace("player: %d rows, the first at %d,%d, %d high\n", list_->Model()->rowCount(), at.x(), at.y(),
          cell.height());
  });
  connect(list_, &CRecordingListCtrl::itemDoubleClicked, this, &CPlayerView::PlayItem);
  connect(list_, &CRecordingListCtrl::spacePressed, this, &CPlayerView::PlayPause);
  connect(list_, &CRecordingListCtrl::contextMenuAt, this, [this](int row, QPoint global) {
    QMenu* menu = BuildContextMenu(row);
    // The popup does not block, and the menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
  });

  // The menus' keys.
  struct Key {
    const char* name;
    const char* keys;
    void (CPlayerView::*slot)();
  };
  const Key keys[] = {{"playKey", "Ctrl+P", &CPlayerView::OnPlay},
                      {"copyKey", "Ctrl+C", &CPlayerView::OnCopy},
                      {"copyAllKey", "Ctrl+A", &CPlayerView::OnCopyAll},
                      {"deleteKey", "Ctrl+X", &CPlayerView::OnDelete},
                      {"deleteAllKey", "Ctrl+D", &CPlayerView::OnDeleteAll},
                      {"addToBurnListKey", "Ctrl+B", &CPlayerView::OnAddToBurnList},
                      {"menuModeKey", "Ctrl+Shift+M", &CPlayerView::OnMenuMode}};
  for (const Key& key : keys) {
    auto* action = new QAction(this);
    action->setObjectName(key.name);
    action->setShortcut(QKeySequence(key.keys));
    // Window-wide, so the keys work wherever the focus is in the window, not just in the list.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, key.slot);
    addAction(action);
  }
  BuildTransportKeys();
}

void CPlayerView::BuildTransportKeys() {
  // The player's own keys, as common players have them, and the keyboard's
  // media keys. Letters are safe here: the main window takes no typing.
  const auto add = [this](const char* name, QList<QKeySequence> keys, auto slot) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  // Used only for the play button's tooltip; neither key gets an action here, as Ctrl+P already
  // has one from BuildControls.
  const QList<QKeySequence> play_keys = {QKeySequence(Qt::Key_Space), QKeySequence("Ctrl+P")};
  add("playPauseKey", {QKeySequence(Qt::Key_MediaTogglePlayPause), QKeySequence(Qt::Key_MediaPlay)},
      &CPlayerView::PlayPause);
  add("stopKey", {QKeySequence(Qt::Key_S), QKeySequence(Qt::Key_MediaStop)}, &CPlayerView::StopPlayback);
  add("prevKey", {QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_MediaPrevious)}, &CPlayerView::Prev);
  add("nextKey", {QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_MediaNext)}, &CPlayerView::Next);
  add("seekBackKey", {QKeySequence(Qt::CTRL | Qt::Key_Left)}, [this] { SeekBy(-kSeekStepSeconds); });
  add("seekForwardKey", {QKeySequence(Qt::CTRL | Qt::Key_Right)}, [this] { SeekBy(kSeekStepSeconds); });
  // A shortcut has no release: while the key is held it repeats, and the
  // hold ends a little after the last repeat (longer than the first
  // repeat's delay).
  const auto hold = [this, &add](const char* name, QKeySequence key, void (CPlayerView::*press)(),
                                 void (CPlayerView::*release)()) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kKeyHoldMs);
    connect(timer, &QTimer::timeout, this, release);
    add(name, {key}, [this, timer, press] {
      if (!timer->isActive()) (this->*press)();
      timer->start();
    });
  };
  hold("ffKey", QKeySequence(Qt::SHIFT | Qt::Key_Right), &CPlayerView::OnFfPressed,
       &CPlayerView::OnFfReleased);
  hold("frKey", QKeySequence(Qt::SHIFT | Qt::Key_Left), &CPlayerView::OnFrPressed,
       &CPlayerView::OnFrReleased);

  play_->setToolTip(WithKeys(play_->toolTip(), play_keys));
  const std::pair<QPushButton*, const char*> shown[] = {
      {stop_, "stopKey"}, {prev_, "prevKey"}, {next_, "nextKey"}, {ff_, "ffKey"}, {fr_, "frKey"}};
  for (const auto& [button, name] : shown)
    button->setToolTip(WithKeys(button->toolTip(), findChild<QAction*>(name)->shortcuts()));
  position_->setToolTip(WithKeys(
      tr("Position"), {QKeySequence(Qt::CTRL | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_Right)}));
}

void CPlayerView::SeekBy(int seconds) {
  // Ignored while stopped or before a start has answered, since then no duration is known yet.
  if (state_ == State::kStopped || start_pending_) return;
  // Kept inside the recording: at 5 s, Ctrl+Left seeks to 0, not -5.
  const int to = std::clamp(position_->value() + seconds, 0, total_seconds_);
  position_->setValue(to);
  time_text_->setText(FormatReadout(to, total_seconds_));
  position_update_ = true;
  SeekTo(to);
}

// 3725 of 7200 seconds reads "01:02:05 / 02:00:00".
QString CPlayerView::FormatReadout(int seconds, int total) {
  return QString::asprintf("%02d:%02d:%02d / %02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60,
                           seconds % 60, total / 3600, total % 3600 / 60, total % 60);
}

int CPlayerView::CurrentItem() const { return list_->HotItem(); }

void CPlayerView::SetPlayIcon(bool pause_icon) {
  play_->setIcon(TransportIcon(pause_icon ? Icon::kPause : Icon::kPlay));
  // Records on the button which of the two pictures is shown.
  play_->setProperty("iconId", pause_icon ? 169 : 163);
}

std::vector<uint32_t> CPlayerView::SelectedEntries() const {
  std::vector<uint32_t> entries;
  for (int row : list_->SelectedRows()) entries.push_back(list_->Model()->Entry(row));
  return entries;
}

// Rows that are both selected and ticked count only as acted on; the binary search needs
// SelectedRows in ascending order. A row whose details were not read yet is named by its entry
// number.
RecordingSelection CPlayerView::Selection() const {
  RecordingSelection selection;
  const auto name_of = [](const RecordingRow& r) {
    return r.filled ? QString::fromStdString(r.name) : tr("entry %1").arg(r.entry);
  };
  const CRecordingListModel* model = list_->Model();
  const std::vector<int> rows = list_->SelectedRows();
  for (int row : rows) {
    const RecordingRow& r = model->Row(row);
    SelectedRecording item;
    item.known = r.filled;
    item.copied = r.copied;
    item.name = name_of(r);
    selection.acted_on.push_back(item);
  }
  for (int row = 0; row < model->rowCount(); ++row) {
    if (!model->Checked(row) || std::binary_search(rows.begin(), rows.end(), row)) continue;
    selection.ticked_left << name_of(model->Row(row));
  }
  return selection;
}

void CPlayerView::SelectAllItems() { list_->selectAll(); }

void CPlayerView::RemoveEntries(const std::vector<uint32_t>& done) {
  // The hot item is kept by entry number, since the rows below a removed one move up; after the
  // removal the hot row is found again by that number.
  const int hot = list_->HotItem();
  const uint32_t hot_entry = hot >= 0 ? list_->Model()->Entry(hot) : 0;
  list_->Model()->RemoveEntries(done);
  list_->SetHotItem(hot >= 0 ? list_->Model()->FindEntry(hot_entry) : -1);
  list_->FillVisibleRows();
}

void CPlayerView::RedrawList() {
  // The list is read again only while the drive is open and the recorder is not refused.
  if (link_.IsDriveOpen() && !link_.IsRecorderRefused()) list_->RereadRows();
}

void CPlayerView::SetPanelPage(bool copy_page) {
  copy_page_ = copy_page;
  // "&&" shows a single ampersand on the button.
  action_->setText(copy_page_ ? tr("Copy && save") : tr("Add to Burn List"));
}

int CPlayerView::MenuKind() const {
  // The menu mode, toggled by Ctrl+Shift+M, overrides the page and gives the menu that holds both
  // copy and burn items.
  if (menu_mode_) return kPlaylistMenu;
  return copy_page_ ? kPlaylistCopyMenu : kPlaylistBurnMenu;
}

void CPlayerView::Show() {
  // The document changed: the list is read again while a usable recorder is
  // linked. The rows stay shown meanwhile, and the checks, the marks, the
  // selection and the current item stay with their recordings (a clock or
  // file type change, the end of a delete); without one it is emptied.
  if (!link_.IsDriveOpen()) StopPlayback();
  if (link_.IsDriveOpen() && !link_.IsRecorderRefused()) {
    list_->RereadRows();
    return;
  }
  list_->Model()->DeleteAllRows();
  list_->SetHotItem(-1);
}

// ---- transport -----------------------------------------------------------

void CPlayerView::PlayCurrent() {
  // Without a hot item the first row is taken; on an empty list there is still none.
  if (list_->HotItem() < 0) list_->SetHotItem(0);
  const int row = list_->HotItem();
  if (row < 0) return;  // empty list
  const uint32_t entry = list_->Model()->Entry(row);
  // Any earlier playback is stopped before the new ticket is taken, so its late replies are
  // ignored.
  StopPlayback();
  entry_ = entry;
  start_pending_ = true;
  const uint64_t ticket = ++ticket_;
  SoundOutput* sound = sound_.get();
  Notices* notices = notices_.get();
  QPointer<CPlayerView> self(this);
  player_worker_.Post([self, sound, notices, ticket, entry] {
    // Set before the start so that an end notice of this playback carries this ticket.
    notices->ticket_ = ticket;
    const int result = PlayerControl(*sound).PlayRecording(entry) ? 0 : 1;
    QMetaObject::invokeMethod(
        qApp,
        [self, ticket, entry, result] {
          if (!self.isNull()) self->OnPlayStarted(ticket, entry, result);
        },
        Qt::QueuedConnection);
  });
}

void CPlayerView::OnPlayStarted(uint64_t ticket, uint32_t entry, int result) {
  // ever_played_ is set even when the start failed, after which PlayPause goes by the state.
  if (ticket != ticket_) return;  // stopped or replaced meanwhile
  start_pending_ = false;
  ever_played_ = true;
  Trace("player: start of %08X gave %d\n", entry, result);
  if (result != 0) {
    state_ = State::kStopped;
    emit playStarted(false);
    return;
  }
  state_ = State::kPlaying;
  SetPlayIcon(true);
  list_->Model()->SetMark(list_->Model()->FindEntry(entry), CRecordingListModel::kPlayingMark);
  const Result<double> duration = PlayerControl(*sound_).GetDuration();
  // Rounded to whole seconds: 12.5 s gives 13, and an unread duration gives 0, which leaves the
  // position slider with no range.
  total_seconds_ = duration ? static_cast<int>(duration.value() + 0.5) : 0;
  position_->setRange(0, total_seconds_);
  position_->setValue(0);
  position_->setEnabled(true);
  position_update_ = true;
  time_text_->setText(FormatReadout(0, total_seconds_));
  if (const int row = list_->Model()->FindEntry(entry); row >= 0 && list_->Model()->Row(row).filled) {
    RecordingRecord record = list_->Model()->Row(row).record;
    const RecordingDate date = RecordingDateTime(&record);
    // The waveform's time axis starts at the recording's time of day: 14:05:30 gives 50730 s.
    wave_->SetStartSeconds(date.hour * 3600 + date.minute * 60 + date.second);
  }
  wave_->Load(entry, CWaveStatic::kWindowMs);
  position_timer_->start();
  meter_timer_->start();
  wave_timer_->start();
  emit playStarted(true);
}

void CPlayerView::StopPlayback() {
  SetPlayIcon(false);
  position_timer_->stop();
  meter_timer_->stop();
  wave_timer_->stop();
  // The controls are reset each time, but the worker is only asked to stop when something played
  // or was starting.
  const bool was_active = state_ != State::kStopped || start_pending_;
  state_ = State::kStopped;
  start_pending_ = false;
  seek_pending_ = false;
  position_->setEnabled(false);
  position_->setValue(0);
  time_text_->setText(FormatReadout(0, 0));
  meter_->SetPeaks(0, 0);
  list_->Model()->SetMark(-1, CRecordingListModel::kNoMark);
  if (!was_active) return;
  Trace("player: stopped\n");
  ++ticket_;  // a start or an end notice still on its way counts no more
  SoundOutput* sound = sound_.get();
  player_worker_.Post([sound] { sound->StopPlayback(); });
}

void CPlayerView::OnPlaybackEnded() {
  if (state_ != State::kStopped) StopPlayback();
}

void CPlayerView::PlayPause() {
  // A second press while a start is on its way is ignored.
  if (start_pending_) return;
  if (!ever_played_) {
    // Before the first playback, the first selected row becomes the hot item if there is none.
    const std::vector<int> selected = list_->SelectedRows();
    if (list_->HotItem() < 0 && !selected.empty()) list_->SetHotItem(selected.front());
    PlayCurrent();
    return;
  }
  // The row is found again by entry number, since the list may have been reread and reordered
  // since the start.
  const int row = list_->Model()->FindEntry(entry_);
  switch (state_) {
    case State::kStopped:
      PlayCurrent();
      break;
    case State::kPlaying:
      SetPlayIcon(false);
      list_->Model()->SetMark(row, CRecordingListModel::kPausedMark);
      (void)PlayerControl(*sound_).Pause();
      state_ = State::kPaused;
      Trace("player: paused\n");
      break;
    case State::kPaused:
      SetPlayIcon(true);
      list_->Model()->SetMark(row, CRecordingListModel::kPlayingMark);
      (void)PlayerControl(*sound_).Resume();
      state_ = State::kPlaying;
      break;
  }
}

void CPlayerView::Next() {
  const int count = list_->Model()->rowCount();
  if (list_->HotItem() < 0) list_->SetHotItem(count > 0 ? 0 : -1);
  const int hot = list_->HotItem();
  // At the last row, or on an empty list, Next stops instead of wrapping: with 3 rows and row 2
  // hot, 2 + 1 >= 3.
  if (hot < 0 || hot + 1 >= count) {
    StopPlayback();
    return;
  }
  list_->SetHotItem(hot + 1);
  PlayCurrent();
}

void CPlayerView::Prev() {
  // Starts the hot row again from its beginning, or the first row when none is hot; the hot item
  // does not move.
  if (list_->HotItem() < 0 && list_->Model()->rowCount() > 0) list_->SetHotItem(0);
  PlayCurrent();
}

void CPlayerView::PlayItem(int row) {
  if (row < 0 || row >= list_->Model()->rowCount()) return;
  list_->SetHotItem(row);
  // A double-clicked row is also ticked.
  list_->Model()->SetCheck(row, true);
  PlayCurrent();
}

void CPlayerView::SeekTo(int seconds) {
  if (state_ == State::kStopped || start_pending_) return;
  Trace("player: seek to %d s\n", seconds);
  // The waveform cursor moves at once, without waiting for the seek.
  wave_->SetTime(static_cast<int64_t>(seconds) * 1000);
  // Holds off the polling timers until the worker has sought, so they do not show the old position
  // in between.
  seek_pending_ = true;
  // Not a new ticket: the reply only has to be ignored if a stop or a new start came in between,
  // and those clear seek_pending_ themselves.
  const uint64_t ticket = ticket_;
  SoundOutput* sound = sound_.get();
  QPointer<CPlayerView> self(this);
  player_worker_.Post([self, sound, seconds, ticket] {
    (void)PlayerControl(*sound).SeekTime(seconds);
    QMetaObject::invokeMethod(
        qApp,
        [self, ticket] {
          if (!self.isNull() && ticket == self->ticket_) self->seek_pending_ = false;
        },
        Qt::QueuedConnection);
  });
}

void CPlayerView::OnPositionAction(int action) {
  // Clicks on the groove and keys move the position at once; the thumb's
  // drag seeks once, when it is let go.
  if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
  if (state_ == State::kStopped) return;
  position_update_ = true;
  // At this signal the slider position already holds the new place, while the value is not updated
  // yet.
  SeekTo(position_->sliderPosition());
}

void CPlayerView::UpdatePosition() {
  if (start_pending_ || seek_pending_ || state_ == State::kStopped) return;
  PlayerControl player(*sound_);
  const Result<double> d = player.GetDuration();
  // The time is read only when the duration could be read; otherwise the duration's error stands
  // for both.
  const Result<double> t = d ? player.GetCurrentTime() : Result<double>(d.error());
  // Skipped during a drag, so the thumb stays where the user holds it.
  if (!t || !position_update_) return;
  const int now = static_cast<int>(t.value() + 0.5);
  total_seconds_ = static_cast<int>(d.value() + 0.5);
  if (now != position_->value()) Trace("player: at %d of %d s\n", now, total_seconds_);
  position_->setValue(now);
  time_text_->setText(FormatReadout(now, total_seconds_));
}

void CPlayerView::UpdateMeter() {
  PlayerControl::Peaks peaks;
  // Paused, nothing sounds: the meter falls instead of keeping the last peaks.
  if (!start_pending_ && !seek_pending_ && state_ == State::kPlaying && position_update_)
    peaks = PlayerControl(*sound_).GetPeaks().value_or({});
  meter_->SetPeaks(peaks.left, peaks.right);
}

void CPlayerView::UpdateWaveCursor() {
  if (start_pending_ || seek_pending_ || state_ == State::kStopped) return;
  if (const Result<double> t = PlayerControl(*sound_).GetCurrentTime())
    wave_->SetTime(static_cast<int64_t>(t.value() * 1000));
}

void CPlayerView::RewindStep() {
  // Only while playing: a paused rewind would move nothing the user can hear.
  if (state_ != State::kPlaying || start_pending_ || seek_pending_) return;
  const Result<double> t = PlayerControl(*sound_).GetCurrentTime();
  if (!t) return;
  // The time is truncated before the step: at 7.9 s the seek goes to 4 s, and it never goes below
  // 0.
  SeekTo(std::max(0, static_cast<int>(t.value()) - 3));
}

void CPlayerView::OnFfPressed() {
  if (state_ == State::kStopped || start_pending_) return;
  (void)PlayerControl(*sound_).SetSpeedPercent(200);
}

void CPlayerView::OnFfReleased() {
  if (state_ == State::kStopped || start_pending_) return;
  (void)PlayerControl(*sound_).SetSpeedPercent(100);
}

void CPlayerView::OnFrPressed() {
  if (state_ == State::kStopped || start_pending_) return;
  rewind_timer_->start();
}

void CPlayerView::OnFrReleased() {
  // The timer is stopped first, so it ends even when playback has stopped meanwhile.
  rewind_timer_->stop();
  if (state_ == State::kStopped || start_pending_) return;
  (void)PlayerControl(*sound_).SetSpeedPercent(100);
}

// ---- commands ------------------------------------------------------------

void CPlayerView::OnActionButton() {
  // Nothing happens without a selection; otherwise playback stops before the request, so the
  // recordings are not in use.
  if (list_->SelectedRows().empty()) return;
  StopPlayback();
  if (copy_page_) {
    emit copyRequested(SelectedEntries());
  } else {
    emit addToBurnListRequested(SelectedEntries());
  }
}

void CPlayerView::Deleting(bool all) {
  // DeleteAllowed gates the shortcut the same way it disables the menu items.
  if (!DeleteAllowed()) return;
  if (all) SelectAllItems();
  StopPlayback();
  emit deleteRequested(SelectedEntries());
}

void CPlayerView::OnPlay() { PlayPause(); }
void CPlayerView::OnCopy() { emit copyRequested(SelectedEntries()); }

void CPlayerView::OnCopyAll() {
  SelectAllItems();
  emit copyRequested(SelectedEntries());
}

void CPlayerView::OnDelete() { Deleting(false); }
void CPlayerView::OnDeleteAll() { Deleting(true); }
void CPlayerView::OnAddToBurnList() { emit addToBurnListRequested(SelectedEntries()); }
void CPlayerView::OnMenuMode() { menu_mode_ = !menu_mode_; }

QMenu* CPlayerView::BuildContextMenu(int row) {
  // A right-clicked row becomes the hot item before the menu is built.
  if (row >= 0) list_->SetHotItem(row);
  const int kind = MenuKind();
  auto* menu = new QMenu(this);
  menu->setObjectName(kind == kPlaylistBurnMenu   ? "PLAYLIST_BURN"
                      : kind == kPlaylistCopyMenu ? "PLAYLIST_COPY"
                                                  : "PLAYLIST");
  // Every item needs a selection, and the delete items also need DeleteAllowed.
  const bool selected = !list_->SelectedRows().empty();
  const bool may_delete = DeleteAllowed();
  // QT_TR_NOOP marks the texts, and tr() translates them here. The part after the tab is shown as
  // the key at the menu's right edge; the keys themselves come from the actions of BuildControls.
  const auto add = [&](const char* name, const char* text, void (CPlayerView::*slot)(), bool enabled) {
    QAction* action = menu->addAction(tr(text));
    action->setObjectName(name);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
  };
  add("play", QT_TR_NOOP("Play\tCtrl + P"), &CPlayerView::OnPlay, selected);
  // The burn menu leaves out the copy items and the copy menu leaves out the burn item; the menu
  // mode's plain menu shows both.
  if (kind != kPlaylistBurnMenu) {
    add("copy", QT_TR_NOOP("Copy && Save\tCtrl + C"), &CPlayerView::OnCopy, selected);
    add("copyAll", QT_TR_NOOP("Copy all && Save\tCtrl + A"), &CPlayerView::OnCopyAll, selected);
  }
  if (kind != kPlaylistCopyMenu)
    add("addToBurnList", QT_TR_NOOP("Add to Burn-list\tCtrl + B"), &CPlayerView::OnAddToBurnList, selected);
  menu->addSeparator();
  add("delete", QT_TR_NOOP("Delete\tCtrl + X"), &CPlayerView::OnDelete, selected && may_delete);
  add("deleteAll", QT_TR_NOOP("Delete all\tCtrl + D"), &CPlayerView::OnDeleteAll, selected && may_delete);
  return menu;
}

}  // namespace lyr
