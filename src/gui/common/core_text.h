#pragma once
#include <QString>
#include <string>

namespace lyr {

// A text the core gives (a job's status, a box's text or caption, a page
// title) in the user's language, as the window shows it. The core keeps its
// texts in English; the ones it uses are listed in core_text.cpp for the
// translator. A text that is not listed, or a status made of a listed
// beginning and a name ("Copying... LYR0001"), still shows: the beginning
// translated, the rest as it is.
QString CoreText(const std::string& text);
QString CoreText(const char* text);

}  // namespace lyr
