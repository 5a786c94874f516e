#include "platform/faces/FaceResolver.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>

#include <mutex>
#include <unordered_map>

namespace zel::faces {

namespace {

const QString kLiberationSans = QStringLiteral("Liberation Sans");
const QString kLiberationSerif = QStringLiteral("Liberation Serif");
const QString kLiberationMono = QStringLiteral("Liberation Mono");
const QString kDejaVuSans = QStringLiteral("DejaVu Sans");
const QString kDejaVuSansMono = QStringLiteral("DejaVu Sans Mono");

struct Named {
    const char* name; // lower case
    const QString& family;
    bool bold;
    QFont::StyleHint hint;
};

// The faces the system names: the label's and the printed pages' Windows
// faces, and every face of the terminal's Font menu.
const Named kNamed[] = {
    {"arial", kLiberationSans, false, QFont::SansSerif},
    {"ms sans serif", kLiberationSans, false, QFont::SansSerif},
    {"times new roman", kLiberationSerif, false, QFont::Serif},
    {"courier new", kLiberationMono, false, QFont::TypeWriter},
    {"ms linedraw", kDejaVuSansMono, false, QFont::TypeWriter},
    {"lucida console", kDejaVuSansMono, false, QFont::TypeWriter},
    {"terminal", kDejaVuSansMono, false, QFont::TypeWriter},
    {"quillset lt.", kDejaVuSansMono, false, QFont::TypeWriter},
    {"quillset dk.", kDejaVuSansMono, true, QFont::TypeWriter},
    {"lucida sans unicode", kDejaVuSans, false, QFont::SansSerif},
};

// Answers for names outside the table, which fontconfig is asked about once.
// Host documents can name any number of faces, so the cache is bounded.
constexpr size_t kCacheLimit = 256;
constexpr qsizetype kLongestCachedName = 128;
std::mutex cacheMutex;
std::unordered_map<QString, Face> cache;

Face fallback() {
    return {kLiberationSans, false, QFont::SansSerif};
}

// Keeps the family fontconfig draws the name with when it is that very
// family; any substitute it would pick (a generic or mathematical family,
// or a fixed one under a style hint) gives way to the fallback.
Face askFontconfig(const QString& name) {
    if (name.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return fallback();
    QFont font;
    font.setFamilies({name}); // one name, never split at its commas
    const QString found = QFontInfo(font).family();
    if (found.compare(name, Qt::CaseInsensitive) != 0)
        return fallback();
    return {found, false, QFont::AnyStyle};
}

} // namespace

QString fallbackFamily() {
    return kLiberationSans;
}

Face resolveFace(const QString& name) {
    const QString trimmed = name.trimmed();
    const QString key = trimmed.toLower();
    for (const Named& n : kNamed)
        if (key == QLatin1String(n.name))
            return {n.family, n.bold, n.hint};
    if (key.size() > kLongestCachedName)
        return askFontconfig(trimmed);
    {
        std::lock_guard lock(cacheMutex);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    const Face face = askFontconfig(trimmed);
    std::lock_guard lock(cacheMutex);
    if (cache.size() >= kCacheLimit)
        cache.clear();
    cache.emplace(key, face);
    return face;
}

QFont fontForFace(const QString& name) {
    const Face face = resolveFace(name);
    QFont font;
    font.setFamilies({face.family});
    font.setBold(face.bold);
    font.setStyleHint(face.styleHint);
    return font;
}

} // namespace zel::faces
