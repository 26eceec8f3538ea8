/*
 * Builds the line shown with a job's progress bar. It gives the percent and, once the job has run
 * a second and is neither at 0 nor at 100, a throughput in MB/s (when the size is known) and an
 * estimate of the time left. BarPace keeps the clock and the last percent that feed PaceText.
 */
#include "gui/common/job_pace.h"

#include <QCoreApplication>
#include <algorithm>

namespace lyr {
namespace {
constexpr int64_t kSettleMs = 1000;  // before this a rate says little

QString Duration(int64_t seconds) {
  // Seconds are split into hours, minutes and seconds; hours appear only when nonzero, so 3725
  // gives "1:02:05" and 90 gives "1:30".
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
  return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}
}  // namespace

QString PaceText(int percent, int64_t elapsed_ms, uint64_t total_bytes) {
  percent = std::clamp(percent, 0, 100);
  QString text = QString("%1 %").arg(percent);
  // At 0 the estimate below would divide by zero; at 100 nothing is left to estimate.
  if (percent == 0 || percent == 100 || elapsed_ms < kSettleMs) return text;
  if (total_bytes > 0) {
    // The bytes done so far are taken as the given share of the total.
    const double done = static_cast<double>(total_bytes) * percent / 100.0;
    text +=
        QString(", %1 MB/s").arg(done / 1048576.0 / (static_cast<double>(elapsed_ms) / 1000.0), 0, 'f', 1);
  }
  // Linear extrapolation: 30000 ms at 25 % gives 30000 * 75 / 25 = 90000 ms left, shown as "about
  // 1:30 left". The next step rounds the milliseconds up to whole seconds.
  const int64_t left_ms = elapsed_ms * (100 - percent) / percent;
  text +=
      QCoreApplication::translate("lyr::JobPace", ", about %1 left").arg(Duration((left_ms + 999) / 1000));
  return text;
}

QString BarPace::Update(int percent) {
  // The clock starts on the first update and starts again whenever the percent falls, as when a
  // new pass begins, so the rate and the estimate are measured from that start.
  if (!clock_.isValid() || percent < last_) clock_.start();
  last_ = percent;
  return PaceText(percent, clock_.elapsed(), total_bytes_);
}

}  // namespace lyr
