/*
 * The widget shown while no recorder is present. It holds a large bold headline that the caller
 * sets and a fixed, translated help text on connecting the recorder, both centred and wrapped.
 * Headline and Help read the texts back.
 */
#include "gui/frame/empty_state.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lyr {
namespace {

constexpr char kConnectHelp[] =
    QT_TRANSLATE_NOOP("lyr::CEmptyState",
                      "Connect the LYR to this computer with its USB cable and switch it on.\n"
                      "It is found by itself within a few seconds; its recordings then show here.\n"
                      "A LYR that is plugged in but not found: unplug it and plug it in again.");

}  // namespace

CEmptyState::CEmptyState(QWidget* parent) : QWidget(parent) {
  setObjectName("emptyState");
  auto* layout = new QVBoxLayout(this);
  headline_ = new QLabel(this);
  headline_->setObjectName("emptyStateHeadline");
  headline_->setAlignment(Qt::AlignCenter);
  headline_->setWordWrap(true);
  QFont big = headline_->font();
  // The headline's font is 1.8 times the label's point size, and bold.
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  headline_->setFont(big);
  // The help text is translated once, here, in the CEmptyState context.
  help_ = new QLabel(tr(kConnectHelp), this);
  help_->setObjectName("emptyStateHelp");
  help_->setAlignment(Qt::AlignCenter);
  help_->setWordWrap(true);
  // Stretches of 2 above and 3 below put the texts a little above the middle.
  layout->addStretch(2);
  layout->addWidget(headline_);
  layout->addSpacing(16);
  layout->addWidget(help_);
  layout->addStretch(3);
}

void CEmptyState::SetHeadline(const QString& text) { headline_->setText(text); }
QString CEmptyState::Headline() const { return headline_->text(); }
QString CEmptyState::Help() const { return help_->text(); }

}  // namespace lyr
