/*
 * A read-only settings page that shows the recorder's firmware version and memory figures in two
 * sunken labels. Show() fills them from the model. A key shortcut opens a box with the hardware
 * and MCU versions. The page has no Apply button and sends nothing to the recorder.
 * HardwareVersionText and ShowHardwareVersions unpack the same packed version word from the model.
 */
#include "gui/settings/machine_info_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>

#include "link/recorder_link.h"

namespace lyr {

CMachineInfoPage::CMachineInfoPage(lyr::RecorderModel& model, lyr::RecorderLink& link, lyr::TaskQueue& worker,
                                   QWidget* parent)
    : CSettingsPage(model, link, worker, tr("MACHINE INFORMATION"), false, parent) {
  setObjectName(QStringLiteral("machine_info_page"));
  auto* grid = new QGridLayout(Body());
  version_ = new QLabel(Body());
  version_->setObjectName(QStringLiteral("software_version"));
  memory_ = new QLabel(Body());
  memory_->setObjectName(QStringLiteral("memory"));
  int row = 0;
  for (auto [caption, label] :
       {std::pair{QT_TR_NOOP("Software version"), version_}, std::pair{QT_TR_NOOP("Memory"), memory_}}) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    // The width of this sample line is reserved, so a memory line up to that length fits without
    // the label growing.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(
        QStringLiteral("99999.99 GB, Free 99999999.99 MB - Used 99999999.99 MB")));
    grid->addWidget(new QLabel(tr(caption), Body()), row, 0);
    grid->addWidget(label, row++, 1);
  }
  auto* keys = new QShortcut(kVersionKeys, this);
  connect(keys, &QShortcut::activated, this, [this] { ShowHardwareVersions(); });
}

void CMachineInfoPage::Show() {
  // Nothing is shown without a model, an open drive and a recorder that accepts the link; the
  // labels then keep their previous text.
  if (model_ == nullptr || !link_.IsDriveOpen() || link_.IsRecorderRefused()) return;
  const lyr::MemoryFigures m = model_->Memory();
  const auto figure = [](double value) { return QString::asprintf("%.2f", value); };
  // The size is in binary gigabytes and the free and used figures in binary megabytes, each to two
  // decimals: 8589934592 bytes gives "8.00 GB", 1572864 bytes gives "1.50 MB".
  memory_->setText(tr("%1 GB, Free %2 MB - Used %3 MB")
                       .arg(figure(static_cast<double>(m.SizeBytes()) / (1ull << 30)),
                            figure(static_cast<double>(m.FreeBytes()) / (1ull << 20)),
                            figure(static_cast<double>(m.UsedBytes()) / (1ull << 20))));
  const int version = model_->FirmwareVersion();
  // The version is an integer in thousandths: 1005 gives "V1.005", 2120 gives "V2.120".
  version_->setText(QString::asprintf("V%d.%03d", version / 1000, version % 1000));
}

QString CMachineInfoPage::SoftwareVersionText() const { return version_->text(); }
QString CMachineInfoPage::MemoryText() const { return memory_->text(); }

QString CMachineInfoPage::HardwareVersionText() const {
  const int word = recorder_model_.HardwareMcuVersion();
  // The low byte holds the MCU version in tenths and the bits above it the hardware version:
  // 0x0312 gives hardware V3 and MCU 18, shown as V1.8.
  const int mcu = word & 0xFF;
  return QString::fromUtf8("硬件版本号: V%1\nMCU版本号: V%2.%3").arg(word >> 8).arg(mcu / 10).arg(mcu % 10);
}

QMessageBox* CMachineInfoPage::ShowHardwareVersions() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8("信息"), HardwareVersionText(),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("hardware_versions"));
  // The same figures in the language of the other windows, beside the box's own.
  const int word = recorder_model_.HardwareMcuVersion();
  const int mcu = word & 0xFF;
  box->setInformativeText(
      tr("Hardware version: V%1\nMCU version: V%2.%3").arg(word >> 8).arg(mcu / 10).arg(mcu % 10));
  // The box deletes itself when closed, so the returned pointer is valid only until then; open()
  // shows it window-modal and returns at once.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

}  // namespace lyr
