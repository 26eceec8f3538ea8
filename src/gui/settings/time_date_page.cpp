/*
 * A page for setting the recorder's clock. Six choice lists hold a date and time, edited_, which
 * keeps running from the moment it was proposed or picked. offset_ is the gap between edited_ and
 * the PC's local clock. Each timer tick rebuilds edited_ as the PC clock plus offset_, and each
 * user change recomputes offset_. After changes the page compares edited_ with the model's
 * projection of the recorder clock and marks itself changed at a gap of two seconds or more. Apply
 * sends the clock on the link queue and then rereads the device record.
 */
#include "gui/settings/time_date_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "gui/settings/choice_spin.h"
#include "link/link_commands.h"
#include "link/recorder_link.h"
#include "settings/clock_rules.h"

namespace lyr {

namespace {

using namespace std::chrono;

// The year list runs from kFirstYear to kLastYear inclusive; Propose keeps the proposal from
// starting below the first.
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;

CChoiceSpin* Spin(QWidget* parent, const char* name) {
  auto* spin = new CChoiceSpin(parent);
  spin->setObjectName(QString::fromLatin1(name));
  // Wide enough for a four-digit year with its leading spaces, plus 40 pixels.
  spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("  2099")) + 40);
  return spin;
}

}  // namespace

CTimeDatePage::ClockSource CTimeDatePage::SystemClock() {
  // The page reads time only through these two functions, so another ClockSource can drive it in
  // place of the system clocks.
  return {[] { return lyr::LocalNow(); }, [] { return steady_clock::now(); }};
}

CTimeDatePage::CTimeDatePage(lyr::RecorderModel& model, lyr::RecorderLink& link, lyr::TaskQueue& worker,
                             QWidget* parent, ClockSource clock)
    : CSettingsPage(model, link, worker, tr("TIME & DATE"), true, parent), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("time_date_page"));
  auto* grid = new QGridLayout(Body());
  day_ = Spin(Body(), "day");
  month_ = Spin(Body(), "month");
  year_ = Spin(Body(), "year");
  hours_ = Spin(Body(), "hours");
  minutes_ = Spin(Body(), "minutes");
  seconds_ = Spin(Body(), "seconds");
  int column = 0;
  for (auto [caption, spin] : {std::pair{QT_TR_NOOP("Day"), day_}, std::pair{QT_TR_NOOP("Month"), month_},
                               std::pair{QT_TR_NOOP("Year"), year_}}) {
    grid->addWidget(new QLabel(tr(caption), Body()), 0, column);
    spin->setAccessibleName(tr(caption));  // the caption above, for screen readers
    grid->addWidget(spin, 1, column++);
  }
  column = 0;
  for (auto [caption, spin] :
       {std::pair{QT_TR_NOOP("Hours"), hours_}, std::pair{QT_TR_NOOP("Minutes"), minutes_},
        std::pair{QT_TR_NOOP("Seconds"), seconds_}}) {
    grid->addWidget(new QLabel(tr(caption), Body()), 2, column);
    spin->setAccessibleName(tr(caption));
    grid->addWidget(spin, 3, column++);
  }
  // A year or month change can change the number of days, so it refills the day list before
  // rebuilding; the other lists only rebuild.
  connect(year_, &CChoiceSpin::userChanged, this, &CTimeDatePage::YearOrMonthChanged);
  connect(month_, &CChoiceSpin::userChanged, this, &CTimeDatePage::YearOrMonthChanged);
  for (CChoiceSpin* spin : {day_, hours_, minutes_, seconds_})
    connect(spin, &CChoiceSpin::userChanged, this, &CTimeDatePage::FieldChanged);

  clock_timer_ = new QTimer(this);
  clock_timer_->setObjectName("clockTimer");
  clock_timer_->setInterval(kTimerIntervalMs);
  connect(clock_timer_, &QTimer::timeout, this, &CTimeDatePage::Tick);

  // Prepare fills the lists first, because Show selects values in them and sizes the day list from
  // the selected year and month.
  Prepare();
  Propose();
  Show();
}

int CTimeDatePage::MonthLength(int year, int month) { return lyr::MonthLength(year, month); }

int CTimeDatePage::DayCount() const { return day_->Count(); }

// The PC's clock, not earlier than the first year the page offers.
void CTimeDatePage::Propose() {
  const LocalDateTime now = clock_.local_now();
  edited_ = floor<seconds>(now);
  const auto day = floor<days>(edited_);
  const year_month_day ymd{day};
  // An earlier year is raised to kFirstYear, keeping month, day and time of day: 1999-07-04
  // 10:20:30 becomes 2000-07-04 10:20:30. A day that year lacks falls back to the month's last
  // day.
  if (ymd.year() < year{kFirstYear}) {
    year_month_day raised{year{kFirstYear}, ymd.month(), ymd.day()};
    if (!raised.ok()) raised = year{kFirstYear} / ymd.month() / last;
    edited_ = LocalDateTime{local_days{raised}} + (edited_ - LocalDateTime{day});
  }
  // Without raising, offset_ is only the dropped fraction of a second, between 0 and -999 ms;
  // after raising it also holds the years added, and Tick keeps them.
  offset_ = duration_cast<milliseconds>(edited_ - now);
}

void CTimeDatePage::Prepare() {
  year_->Fill(kFirstYear, kLastYear, "  %4d");
  month_->Fill(1, 12, "  %d");
  hours_->Fill(0, 23, "  %02d");
  minutes_->Fill(0, 59, "  %02d");
  seconds_->Fill(0, 59, "  %02d");
  FillDays();
}

void CTimeDatePage::LoadFromModel() {
  Propose();
  MarkWhenRecorderDiffers();
}

void CTimeDatePage::FillDays() {
  // The day picked before is kept where the new month has it and otherwise cut to the last day:
  // the 31st, with February 2001 chosen, becomes the 28th. On the first fill the list is empty and
  // day 1 is used.
  const int keep = day_->Count() > 0 ? day_->SelectedValue() : 1;
  day_->Fill(1, MonthLength(year_->SelectedValue(), month_->SelectedValue()), "  %2d");
  day_->SelectValue(std::clamp(keep, 1, day_->Count()));
}

void CTimeDatePage::Show() {
  const auto day = floor<days>(edited_);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{floor<seconds>(edited_ - day)};
  // Year and month are selected before the day list is refilled, since its length comes from them.
  year_->SelectValue(static_cast<int>(ymd.year()));
  month_->SelectValue(static_cast<int>(static_cast<unsigned>(ymd.month())));
  hours_->SelectValue(static_cast<int>(time.hours().count()));
  minutes_->SelectValue(static_cast<int>(time.minutes().count()));
  seconds_->SelectValue(static_cast<int>(time.seconds().count()));
  day_->Fill(1, MonthLength(year_->SelectedValue(), month_->SelectedValue()), "  %2d");
  day_->SelectValue(std::clamp(static_cast<int>(static_cast<unsigned>(ymd.day())), 1, day_->Count()));
  // Rebuild reads edited_ back from the lists, so edited_ matches what is shown even where the day
  // was clamped.
  Rebuild();
  MarkWhenRecorderDiffers();
}

// The edited time from the six lists.
void CTimeDatePage::Rebuild() {
  const year_month_day ymd{year{year_->SelectedValue()},
                           month{static_cast<unsigned>(month_->SelectedValue())},
                           day{static_cast<unsigned>(day_->SelectedValue())}};
  edited_ = LocalDateTime{local_days{ymd}} + hours{hours_->SelectedValue()} +
            minutes{minutes_->SelectedValue()} + seconds{seconds_->SelectedValue()};
}

void CTimeDatePage::MarkWhenRecorderDiffers() {
  if (model_ == nullptr) return;
  const auto recorder = model_->RecorderNow(clock_.steady_now());
  if (!recorder) return;
  // The gap is rounded to whole seconds: 1.4 s rounds to 1 and leaves the mark alone, while 1.6 s
  // rounds to 2 and marks. This method only marks the page and never clears the mark.
  const auto d = round<seconds>(edited_ - *recorder);
  if (d >= seconds{2} || d <= seconds{-2}) MarkChanged();
}

void CTimeDatePage::YearOrMonthChanged() {
  FillDays();
  Rebuild();
  // offset_ follows the user's pick, so the next ticks run on from the chosen time rather than
  // jumping back.
  offset_ = duration_cast<milliseconds>(edited_ - clock_.local_now());
  MarkWhenRecorderDiffers();
}

void CTimeDatePage::FieldChanged() {
  Rebuild();
  offset_ = duration_cast<milliseconds>(edited_ - clock_.local_now());
  MarkWhenRecorderDiffers();
}

void CTimeDatePage::Tick() {
  // Flooring keeps whole seconds in edited_, while offset_ may carry a fraction from a user
  // change.
  edited_ = floor<seconds>(clock_.local_now() + offset_);
  Show();
}

void CTimeDatePage::showEvent(QShowEvent* event) {
  CSettingsPage::showEvent(event);
  clock_timer_->start();
}

void CTimeDatePage::hideEvent(QHideEvent* event) {
  CSettingsPage::hideEvent(event);
  // A spontaneous hide, such as minimising, leaves the timer running so the shown time stays
  // current.
  if (!event->spontaneous()) clock_timer_->stop();
}

void CTimeDatePage::Apply() {
  if (IsBusy()) return;
  // The clock is taken from edited_ as it is at the click; later ticks do not change what is sent.
  const lyr::RecorderClock clock = lyr::BreakDown(edited_);
  struct Outcome {
    bool set = false;
    bool read = false;
    lyr::DeviceRecord device{};
    steady_clock::time_point read_at{};
  };
  // The device record is read again after the clock is set, so that the
  // model (and the mark) know the recorder's new clock.
  Outcome start;
  // start.device begins as the model's current record, so an Outcome that fails to read still
  // carries a whole record.
  start.device = recorder_model_.Device();
  RunOnLink(
      [clock, start](lyr::RecorderLink& link) mutable {
        lyr::LinkCommands commands(link);
        start.set = commands.SetClock(clock).ok();
        if (start.set) {
          // read_at is taken just before the read, so the model can place the new record on the
          // steady clock.
          start.read_at = steady_clock::now();
          const lyr::Result<lyr::DeviceRecord> read = commands.GetDeviceInfo();
          start.read = read.ok();
          if (start.read) start.device = read.value();
        }
        return start;
      },
      [this](Outcome outcome) {
        // A failed set keeps the page marked changed and Apply enabled for another try.
        if (!outcome.set) {
          MarkChanged();
          return;
        }
        // Only the device record is new; the model's memory status is handed back as it was.
        if (outcome.read)
          recorder_model_.TakeStatus(outcome.device, recorder_model_.MemoryStatus(), outcome.read_at);
        recorder_model_.NotifyListeners(this);
        MarkClean();
        // MarkClean runs first, then the comparison marks the page again if the recorder still
        // differs by two seconds or more.
        MarkWhenRecorderDiffers();
      });
}

}  // namespace lyr
