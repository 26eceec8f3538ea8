/*
 * Translates texts handed up by the core into the user's language through Qt's translation system,
 * under one context. Whole texts sit in a table that only lupdate reads. Status beginnings, which
 * the core follows with a recording's name, sit in a second table that the code also scans at run
 * time. A lookup first tries the whole text; when Qt hands it back unchanged, the text is matched
 * against the beginnings, and a match joins the translated beginning with the untouched rest.
 */
#include "gui/common/core_text.h"

#include <QCoreApplication>
#include <string_view>

namespace lyr {
namespace {

// Must equal the context written in every QT_TRANSLATE_NOOP below; otherwise the entries lupdate
// collects and the lookups made here no longer meet.
constexpr char kContext[] = "lyr::CoreText";

// Every text of the core that a window shows whole; lupdate reads them here.
[[maybe_unused]] constexpr const char* kWholeTexts[] = {
    // the copy, delete and burn jobs
    QT_TRANSLATE_NOOP("lyr::CoreText", "Please wait..."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Are you sure to delete all files selected?"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Would you like to replace the existing file with this one?"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Confirm File Replace"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Preparing..."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "SHA1 Generating"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Downloading..."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Finished"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "There is an error occured in deleting file!"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "There is no enough place in disk store temporary files."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "User Abort!"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Burning failed!"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Burned successfully!"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Downloading files from LYR..."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "The volume label is longer than 32 characters."),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "The disk is DVD+RW, Are you sure to ease the disk?\nIt won't be possible to recover "
                      "the deleted data!"),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "The disk is rewritable, Are you sure to ease the disk?\nIt won't be possible to "
                      "recover the deleted data!"),
    // the PC folder list's types
    QT_TRANSLATE_NOOP("lyr::CoreText", "Folder"),
    QT_TRANSLATE_NOOP("lyr::CoreText", " File"),
    // captions
    QT_TRANSLATE_NOOP("lyr::CoreText", "Error"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Warning"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Information"),
    // format, file counter and firmware update
    QT_TRANSLATE_NOOP("lyr::CoreText", "FORMAT"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Formatting will erase all files?\nSelect \"Cancel\" or \"Yes\" + OK"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "RESET FILE COUNTER"),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "Beware resetting can cause overwriting of\n none erased files?\nSelect \"Cancel\" or "
                      "\"Yes\" + OK"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Open Update File"),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Update file format is error, please check."),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "Memroy is not enough, Update failed.\nplease contact with the distributor."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Update File read error, please check."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "The machine connected is not a LYR, update failed"),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "The LYR encountered a problem, Update failed.\nplease contact with the distributor."),
    QT_TRANSLATE_NOOP("lyr::CoreText",
                      "The LYR encountered a problem, verify failed.\nplease contact with the distributor."),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Verify failed.\nplease contact with the distributor."),
    QT_TRANSLATE_NOOP(
        "lyr::CoreText",
        "Successfully Updated.\nOnce the OK button is pressed and the program is stopped.\nUnplug "
        "the USB cable, restart the program and connect the LYR."),
};

// Beginnings of statuses that go on with a recording's name.
constexpr const char* kBeginnings[] = {
    QT_TRANSLATE_NOOP("lyr::CoreText", "Copying... "),
    QT_TRANSLATE_NOOP("lyr::CoreText", "Deleting... "),
};

}  // namespace

// Goes through the std::string overload, so both forms take the same path.
QString CoreText(const char* text) { return CoreText(std::string(text)); }

QString CoreText(const std::string& text) {
  // The text is looked up as UTF-8 under the shared context.
  const QString whole = QCoreApplication::translate(kContext, text.c_str());
  // QCoreApplication::translate returns the source text itself when it finds no translation, so a
  // differing result means the whole text was listed and translated. A translation identical to
  // its source also falls through, and ends at the last return with the same text.
  if (whole != QString::fromStdString(text)) return whole;
  // Tried in table order, and the first match wins.
  for (const char* beginning : kBeginnings) {
    const std::string_view b = beginning;
    // The text must be strictly longer than the beginning, so there is a name after it; a bare
    // beginning was already tried as a whole text. For example, "Copying... LYR0001" matches the
    // 11-character "Copying... ", and "LYR0001" is appended as it is.
    if (text.size() > b.size() && text.compare(0, b.size(), b) == 0)
      return QCoreApplication::translate(kContext, beginning) + QString::fromStdString(text.substr(b.size()));
  }
  // Neither a listed whole nor a beginning: since translate handed the text back, this is the
  // core's own text.
  return whole;
}

}  // namespace lyr
