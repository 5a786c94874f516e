// The installed family that draws a face name the host or a menu uses.
//
// The Windows faces the system names have stand-ins among the project's
// fonts (Liberation and DejaVu): "Arial" and "MS Sans Serif" are drawn with
// Liberation Sans, "Times New Roman" with Liberation Serif, "Courier New"
// with Liberation Mono, the line-drawing face and the fixed faces of the
// terminal's Font menu with DejaVu Sans Mono ("Quillset Dk." in its bold
// weight), "Lucida Sans Unicode" with DejaVu Sans. Any other name keeps the
// family fontconfig finds for it only when that family is the one asked for;
// otherwise it is drawn with Liberation Sans, so that an unknown proportional
// face never lands on a fixed or mathematical family. No name is refused:
// empty, very long or comma-separated names resolve like any other.
#pragma once

#include <QFont>
#include <QString>

namespace zel::faces {

struct Face {
    QString family;                               // the installed family
    bool bold = false;                            // the face is that family's bold weight
    QFont::StyleHint styleHint = QFont::AnyStyle; // what fontconfig should fall back to
    friend bool operator==(const Face&, const Face&) = default;
};

// The stand-in for a face name (compared without case, blanks around it
// ignored). Thread-safe; answers for names outside the table are cached.
Face resolveFace(const QString& name);

// A font of the face: its family, weight and style hint; size and the other
// styles are the caller's.
QFont fontForFace(const QString& name);

// The family unknown faces are drawn with.
QString fallbackFamily();

} // namespace zel::faces
