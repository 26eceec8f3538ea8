/*
 * Turns a recording selection into the lines shown before acting on it. The lines give the count
 * with the names, which recordings were never copied to the PC, how many copied marks are still
 * unread, and which recordings were ticked but not highlighted and so are left alone. Long name
 * lists shrink to the first two, the last and a count.
 */
#include "gui/common/recording_selection.h"

#include <QCoreApplication>

namespace lyr {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("lyr::RecordingSelection", text); }

// "A, B, C" when few; otherwise the first and the last with the count.
QString NameList(const QStringList& names) {
  // Beyond the limit the middle names are dropped: A, B, C, D, E becomes "A, B ... E (5 in all)".
  if (names.size() <= kSelectionNamesListed) return names.join(", ");
  return Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection", "%1, %2 ... %3 (%4 in all)"))
      .arg(names[0], names[1], names.back())
      .arg(names.size());
}

}  // namespace

QString DescribeSelection(const RecordingSelection& selection) {
  QStringList all, never_copied;
  int unread = 0;
  for (const SelectedRecording& r : selection.acted_on) {
    all << r.name;
    // A recording whose mark is unknown counts as unread, never as not copied.
    if (!r.known)
      ++unread;
    else if (!r.copied)
      never_copied << r.name;
  }
  QStringList lines;
  const int count = static_cast<int>(all.size());
  lines << (count == 1 ? Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection", "%1 recording: %2."))
                       : Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection", "%1 recordings: %2.")))
               .arg(count)
               .arg(NameList(all));
  if (!never_copied.isEmpty()) {
    // When every recording was never copied, one sentence replaces the repeated list.
    lines << (never_copied.size() == count
                  ? Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection",
                                         "None of them was ever copied to the PC."))
                  : Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection", "Never copied to the PC: %1."))
                        .arg(NameList(never_copied)));
  } else if (unread == 0 && count > 0) {
    lines << Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection", "All of them were copied to the PC before."));
  }
  if (unread > 0)
    lines << Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection",
                                  "The copied mark of %1 of them is not read yet."))
                 .arg(unread);
  if (!selection.ticked_left.isEmpty())
    lines << Tr(QT_TRANSLATE_NOOP("lyr::RecordingSelection",
                                  "Ticked in the \"Playing\" column but not highlighted, so left alone: %1."))
                 .arg(NameList(selection.ticked_left));
  return lines.join('\n');
}

}  // namespace lyr
