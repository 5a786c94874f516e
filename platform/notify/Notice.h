// What a notice for the user says, made safe to show where it is made.
//
// A notice often quotes text from outside the program: the host's (file
// names, paths; Windows-1252 made UTF-8), a file's, the print service's.
// Such text may hold any byte. Written as it is to standard error, a control
// byte acts on the user's terminal (clears the screen, sets the title or
// the clipboard); in a box it shows as a square or starts a line the
// program never wrote. So a notice's text is made safe once, when the
// Notice is made, and every notifier takes a Notice: what cannot be shown
// as it is is written in the session log's notation (shared/PrintableText.h).
//
// The program's own line breaks are the one structure a notice keeps: a
// notice of several lines is made with lines(), and each line is made safe
// on its own. A text given as one string is one line, whoever wrote it: a
// line break in it is written <10>, so that text from outside never starts
// a line of its own.
#pragma once

#include "shared/PrintableText.h"

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zel::notify {

class Notice {
public:
    Notice() = default;
    // One line (implicit: a plain string is a notice of one line).
    Notice(std::string_view text) : text_(printableText(text)) {}
    Notice(const std::string& text) : Notice(std::string_view(text)) {}
    Notice(const char* text) : Notice(std::string_view(text)) {}
    // Several lines, the program's line breaks between them.
    static Notice lines(std::initializer_list<std::string> lines);
    // The notice followed by more of its last line, that text made safe as
    // a line of its own would be; "." ends the last line first when it does
    // not already end in one.
    Notice withSentence(std::string_view more) const;

    // The safe text: no control byte but the program's line breaks ("\n").
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(const Notice& other) const = default;

private:
    std::string text_;
};

std::ostream& operator<<(std::ostream& out, const Notice& notice);

// "library: " and the notice on standard error, a line of its own (more
// than one for a notice of several lines), flushed at once.
void writeToStandardError(std::string_view library, const Notice& notice);

} // namespace zel::notify
