#include "platform/drawtarget/DrawTarget.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "platform/faces/FaceResolver.h"

#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zel::faces::fontForFace;
using zel::faces::resolveFace;

namespace {

// The family and weight the face is really drawn with. The test font
// configuration holds DejaVu and Liberation only and no alias rules, so a
// name the resolver left to fontconfig would come out as some other family
// (the first one, DejaVu Math TeX Gyre).
struct Drawn {
    std::string family;
    bool bold;
};

Drawn drawn(const QString& name) {
    QFont font = fontForFace(name);
    font.setPixelSize(13);
    const QFontInfo info(font);
    return {info.family().toStdString(), info.bold()};
}

TEST(FaceResolver, NamedFacesAndTheFontMenuDrawTheirStandIns) {
    struct Row {
        const char* name;
        const char* family;
        bool bold;
    };
    const Row rows[] = {
        {"Arial", "Liberation Sans", false},
        {"MS Sans Serif", "Liberation Sans", false},
        {"Times New Roman", "Liberation Serif", false},
        {"Courier New", "Liberation Mono", false},
        // The faces of the terminal's Font menu.
        {"MS LineDraw", "DejaVu Sans Mono", false},
        {"Lucida Console", "DejaVu Sans Mono", false},
        {"Terminal", "DejaVu Sans Mono", false},
        {"Lucida Sans Unicode", "DejaVu Sans", false},
        {"Quillset Lt.", "DejaVu Sans Mono", false},
        {"Quillset Dk.", "DejaVu Sans Mono", true},
        // Case and blanks around the name do not matter.
        {"  arial ", "Liberation Sans", false},
        {"TIMES NEW ROMAN", "Liberation Serif", false},
        // An installed family asked for by its own name keeps it.
        {"DejaVu Serif", "DejaVu Serif", false},
        {"liberation mono", "Liberation Mono", false},
        // Anything else: Liberation Sans, never a fixed or mathematical family.
        {"Verdana", "Liberation Sans", false},
    };
    for (const Row& r : rows) {
        const Drawn d = drawn(QString::fromLatin1(r.name));
        EXPECT_EQ(d.family, r.family) << r.name;
        EXPECT_EQ(d.bold, r.bold) << r.name;
        EXPECT_EQ(resolveFace(QString::fromLatin1(r.name)).family.toStdString(), r.family)
            << r.name;
    }
}

// Face names come from host documents: whatever they hold, they resolve to
// a proportional family and fail nothing.
TEST(FaceResolver, BadNamesFallBackToLiberationSans) {
    const QString names[] = {
        QString(),
        QStringLiteral("   "),
        QString(5000, QChar('x')),
        QStringLiteral("Arial, Helvetica, sans-serif"),
        QStringLiteral("Liberation Mono, Arial"),
        QStringLiteral("Sans Serif"),
        QStringLiteral("Monospace"),
        QStringLiteral("Serif"),
        QStringLiteral("Foundry [Family]"),
        QString::fromUtf8("Sch\xc3\xb6n"),
    };
    for (const QString& name : names) {
        EXPECT_EQ(drawn(name).family, "Liberation Sans") << name.left(40).toStdString();
        EXPECT_FALSE(drawn(name).bold);
    }
    // Asking again gives the same answer (cached names included).
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(resolveFace(QStringLiteral("Face %1").arg(i % 300)).family, "Liberation Sans");
}

// Printed pages resolve faces the same way: a PDF embeds the stand-ins.
TEST(FaceResolver, PrintedPagesEmbedTheStandIns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("faces.pdf");
    auto t = zel::draw::DrawTarget::pdf(file);
    zel::draw::FontSpec f;
    double y = 100;
    for (const char* name :
         {"Arial", "MS Sans Serif", "Times New Roman", "Courier New", "Quillset Dk.", "Verdana"}) {
        f.name = QString::fromLatin1(name);
        t->textOut(100, y, QStringLiteral("Face"), f);
        y += 200;
    }
    ASSERT_TRUE(t->endDoc());
    QStringList fonts = pdfprobe::fonts(file);
    fonts.sort();
    fonts.removeDuplicates();
    EXPECT_EQ(fonts.join(",").toStdString(),
              "DejaVuSansMono-Bold,LiberationMono,LiberationSans,LiberationSerif");
}

} // namespace
