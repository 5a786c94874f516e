// Records drawn on PDF and image targets and read back: words and their
// boxes, fonts and pixels.
#include "formprint/PrintPreview.h"

#include "platform/drawtarget/tests/PdfProbe.h"
#include "shared/cFileIO.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zel::formprint;
using zel::draw::DrawTarget;
using zel::draw::TargetSetup;

namespace {

// Test records are written with "|" for the field separator.
std::string rec(std::string text) {
    for (char& c : text)
        if (c == '|')
            c = '\x1d';
    return text;
}

bool isWhite(QRgb p) {
    return qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235;
}

bool isDark(QRgb p) {
    return qGray(p) < 128;
}

// Close to a colour, allowing for antialiased edges.
bool near(QRgb p, QColor c, int tolerance = 40) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

const pdfprobe::Word* findWord(const std::vector<pdfprobe::Word>& words, const QString& text) {
    for (const pdfprobe::Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

void putBigEndian(QByteArray& bytes, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((v >> shift) & 0xff);
}

// The CRC of PNG chunks.
quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A preview stand-in: every new preview page is an image target of its own.
class FakePreview : public DocumentOutput {
public:
    void renderDocument(modPrintPreview&) override { ++rendered; }
    void discardOutput() override { ++discarded; }
    DrawTarget* nextPreviewPage(modPrintPreview&) override {
        TargetSetup s;
        s.dpi = 48;
        boxes.push_back(DrawTarget::images(s));
        return boxes.back().get();
    }
    std::vector<std::unique_ptr<DrawTarget>> boxes;
    int rendered = 0;
    int discarded = 0;
};

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        doc.PVInit();
        module.setHostPathMapper(zel::HostPathMapper("", dir.path().toStdString()));
    }

    void add(const std::string& text) { module.StoreRecord(rec(text)); }
    void add(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts)
            add(t);
    }

    // The document's first page on a PDF; the PDF's path.
    QString pdf(const QString& name = "out.pdf", const TargetSetup& setup = {}) {
        const QString path = dir.filePath(name);
        auto target = DrawTarget::pdf(path, setup);
        DrawTarget* t = target.get();
        module.RenderPage(module.document().pages.at(0), t);
        EXPECT_EQ(t, target.get());
        EXPECT_TRUE(target->endDoc()) << target->error().toStdString();
        return path;
    }

    // The document's first page on page images of the given resolution; a
    // target nothing was drawn on gives one white page.
    std::vector<QImage> images(int dpi = 96) {
        TargetSetup s;
        s.dpi = dpi;
        auto target = DrawTarget::images(s);
        DrawTarget* t = target.get();
        module.RenderPage(module.document().pages.at(0), t);
        if (target->pageImages().empty()) {
            QImage blank(int(8.5 * dpi), 11 * dpi, QImage::Format_RGB32);
            blank.fill(Qt::white);
            return {blank};
        }
        return target->pageImages();
    }

    // A picture file: w x h pixels of one colour at 96 dpi.
    static void savePicture(const QString& path, int w, int h, QColor colour,
                            const char* format = "BMP") {
        QDir().mkpath(QFileInfo(path).path());
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        ASSERT_TRUE(img.save(path, format));
    }

    // Where the host's drive C lies for the mapper of this test.
    QString driveC(const QString& rest) { return dir.filePath("corvane/C/" + rest); }

    QTemporaryDir dir;
    modPrintPreview module;
    PrintPreview doc{module};
};

// A lower-case keyword, one inch across and two down, bold and underlined
// in colour 4, in the current face and size.
TEST_F(Render, TextLandsAtItsPositionInItsStyle) {
    add("text|IN:1|IN:2|||BU|4|Total");
    const QString path = pdf();
    const auto words = pdfprobe::words(path);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Total");
    EXPECT_NEAR(words[0].xMin, 72, 1.5);
    EXPECT_NEAR(words[0].yMin, 144, 1.5);
    EXPECT_NEAR(words[0].yMax - words[0].yMin, 10, 2.5); // the current 10-point size
    EXPECT_EQ(pdfprobe::fonts(path), QStringList{"LiberationMono-Bold"});

    // Red (128, 0, 0), underlined: one row below the letters is red almost
    // all along the word.
    const QImage page = images(96).at(0);
    const QRect box(96, 192, int(5 * 0.6 * 10 * 96 / 72.0), 16);
    int redPixels = 0, bestRow = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int row = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = page.pixel(x, y);
            row += near(p, QColor(128, 0, 0), 60);
            redPixels += near(p, QColor(128, 0, 0), 60);
        }
        bestRow = std::max(bestRow, row);
    }
    EXPECT_GT(redPixels, 40);
    EXPECT_GT(bestRow, box.width() * 8 / 10);
    EXPECT_TRUE(isWhite(page.pixel(94, 200))); // nothing left of the corner
}

TEST_F(Render, TextPastTheBottomContinuesAtTheTopOfTheNextPage) {
    // On 11-inch paper 66 lines of 240 twips fit: a text at 15360 twips is
    // on line 65, one at 15480 twips rounds to line 66 and moves on.
    add({"TEXT|in:1|15360|||||Fits", "TEXT|in:2|15480|||||Moved", "TEXT|in:3|15720|||||Next",
         "TEXT|in:1|in:1|||||Later"});
    const QString path = pdf();
    EXPECT_EQ(pdfprobe::pageCount(path), 2);
    const auto words = pdfprobe::words(path);
    const pdfprobe::Word* fits = findWord(words, "Fits");
    const pdfprobe::Word* moved = findWord(words, "Moved");
    const pdfprobe::Word* next = findWord(words, "Next");
    const pdfprobe::Word* later = findWord(words, "Later");
    ASSERT_TRUE(fits && moved && next && later);
    EXPECT_EQ(fits->page, 1);
    EXPECT_NEAR(fits->yMin, 768, 1.5);
    // At its own X, at the top of the new page.
    EXPECT_EQ(moved->page, 2);
    EXPECT_NEAR(moved->xMin, 144, 1.5);
    EXPECT_NEAR(moved->yMin, 0, 1.5);
    // Later records move up with it: 240 twips below it stays 12 points.
    EXPECT_EQ(next->page, 2);
    EXPECT_NEAR(next->xMin, 216, 1.5);
    EXPECT_NEAR(next->yMin, 12, 1.5);
    // One that would land above the page's top was placed inside the page
    // by the form: it is drawn where it was placed, on the page it falls on.
    EXPECT_EQ(later->page, 2);
    EXPECT_NEAR(later->xMin, 72, 1.5);
    EXPECT_NEAR(later->yMin, 72, 1.5);
}

TEST_F(Render, ThePageHeightIsTheDocumentsPaper) {
    // A4 paper: 70 lines; 16320 twips is line 69, 16560 twips line 70.
    doc.PaperSize(9);
    add({"TEXT|0|16320|||||OnA4", "TEXT|0|16560|||||NextA4"});
    TargetSetup a4;
    a4.paperCode = 9;
    const auto words = pdfprobe::words(pdf("a4.pdf", a4));
    ASSERT_TRUE(findWord(words, "OnA4") && findWord(words, "NextA4"));
    EXPECT_EQ(findWord(words, "OnA4")->page, 1);
    EXPECT_EQ(findWord(words, "NextA4")->page, 2);
}

TEST_F(Render, MeasuresPlaceTextByCellsRowsPointsAndCentimetres) {
    add({"TEXT|cw:11|ch:3|||||Cells", "TEXT|p:300|cm:5.08|||||Points", "TEXT|2880|4320|||||Twips",
         // an empty X keeps the last one; "CH" is the next row
         "TEXT||ch|||||Below"});
    const auto words = pdfprobe::words(pdf());
    struct Row {
        const char* word;
        double x, y;
    } rows[] = {
        {"Cells", 60, 29.2},
        {"Points", 300, 144},
        {"Twips", 144, 216},
        {"Below", 144, 216 + 14.95},
    };
    for (const Row& r : rows) {
        const pdfprobe::Word* w = findWord(words, r.word);
        ASSERT_TRUE(w) << r.word;
        EXPECT_NEAR(w->xMin, r.x, 1.5) << r.word;
        EXPECT_NEAR(w->yMin, r.y, 1.5) << r.word;
    }
}

TEST_F(Render, CentringUsesTheRecordsTextAndCurrentXTheLastText) {
    add({"TEXT|c|in:1|Courier New|12|||ABCDE", "TEXT|c:in:1-in:3|in:2|||||ABCDE",
         // CURRENTX centres the last TEXT's text and becomes the last X
         "CURRENTX|C", "TEXT||in:3|||||WXYZV"});
    const auto words = pdfprobe::words(pdf());
    ASSERT_EQ(words.size(), 3u);
    const double width = words[0].xMax - words[0].xMin;
    EXPECT_NEAR(width, 36, 1);
    EXPECT_NEAR(words[0].xMin, 306 - width / 2, 1.5);
    EXPECT_NEAR(words[1].xMin, 144 - width / 2, 1.5);
    EXPECT_NEAR(words[2].xMin, 306 - width / 2, 1.5);
    EXPECT_NEAR(words[2].yMin, 216, 1.5);
}

TEST_F(Render, AnotherSeparatorCanBeGiven) {
    module.StoreRecord("TEXT,in:1,in:1,,,,,Commas");
    auto target = DrawTarget::pdf(dir.filePath("sep.pdf"));
    DrawTarget* t = target.get();
    module.RenderPage(module.document().pages.at(0), t, ",");
    ASSERT_TRUE(target->endDoc());
    const auto words = pdfprobe::words(dir.filePath("sep.pdf"));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].xMin, 72, 1.5);
}

TEST_F(Render, FacesGoThroughTheResolver) {
    struct Row {
        const char* face;
        const char* family;
    } rows[] = {
        {"Arial", "LiberationSans"},
        {"Times New Roman", "LiberationSerif"},
        {"MS Sans Serif", "LiberationSans"},
        {"Some Unknown Face", "LiberationSans"},
    };
    for (const Row& r : rows) {
        doc.PVInit();
        add(std::string("TEXT|in:1|in:1|") + r.face + "||||Hello");
        const QString path = pdf(QString("face-%1.pdf").arg(r.family));
        EXPECT_EQ(pdfprobe::fonts(path), QStringList{r.family}) << r.face;
    }
}

TEST_F(Render, LineDrawingFaceDrawsTheLineCharacters) {
    add({"TEXT|in:1|in:1|MS LineDraw||||\xda\xc4\xc4\xbf",
         "TEXT|in:1|in:2|Courier New||||\xc4\xe9t\xe9"});
    const auto words = pdfprobe::words(pdf());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, QString::fromUtf8("\u250c\u2500\u2500\u2510"));
    EXPECT_EQ(words[1].text, QString::fromUtf8("\u00c4\u00e9t\u00e9"));
}

TEST_F(Render, FontRecordsAndStylesStayForLaterRecords) {
    add({"FONTNAME|Times New Roman", "FONTSIZE|20", "TEXT|in:1|in:1|||I||Big",
         // the style letters are reset by every TEXT record
         "TEXT|in:1|in:2|||||Plain", "FONTSIZE|forty", "TEXT|in:1|in:3|||||Same"});
    const QString path = pdf();
    const auto words = pdfprobe::words(path);
    ASSERT_EQ(words.size(), 3u);
    for (const auto& w : words)
        EXPECT_NEAR(w.yMax - w.yMin, 20 * 1.15, 3) << w.text.toStdString();
    const QStringList fonts = pdfprobe::fonts(path);
    EXPECT_TRUE(fonts.contains("LiberationSerif-Italic")) << fonts.join(",").toStdString();
    EXPECT_TRUE(fonts.contains("LiberationSerif")) << fonts.join(",").toStdString();
}

struct PixelCheck {
    int x, y;
    QColor colour; // an invalid colour: white expected
};

struct ShapeRow {
    const char* name;
    std::vector<std::string> records;
    std::vector<PixelCheck> pixels;
};

// At 96 dpi an inch is 96 pixels.
TEST_F(Render, ShapesLandOnTheirPixels) {
    const QColor none;
    const ShapeRow rows[] = {
        {"box outline, line width 4",
         {"BOX|in:1|in:1|in:2|in:1||4"},
         {{96, 144, Qt::black},
          {287, 144, Qt::black},
          {192, 96, Qt::black},
          {192, 191, Qt::black},
          {192, 144, none},
          {300, 144, none}}},
        {"box in colour 9",
         {"BOX|in:1|in:1|in:2|in:1|9|3"},
         {{96, 144, QColor(0, 0, 255)}, {192, 144, none}}},
        {"bar of line 7 by 0.1 inches",
         {"LINE|in:1|in:3|in:7|in:0.1|1"},
         {{400, 292, QColor(0, 0, 128)},
          {100, 290, QColor(0, 0, 128)},
          {400, 284, none},
          {400, 302, none},
          {775, 292, none}}},
        {"circle of one inch",
         {"CIRCLE|in:4|in:5|in:1|2|3"},
         {{480, 480, QColor(0, 128, 0)},
          {288, 480, QColor(0, 128, 0)},
          {384, 384, QColor(0, 128, 0)},
          {384, 480, none},
          {452, 452, none}}},
        {"shape colours outside the palette draw nothing",
         {"BOX|in:1|in:1|in:2|in:1|16|4", "LINE|in:1|in:3|in:7|in:0.1|-1",
          "CIRCLE|in:4|in:5|in:1|red|3"},
         {{96, 144, none}, {400, 292, none}, {480, 480, none}}},
    };
    for (const ShapeRow& r : rows) {
        doc.PVInit();
        for (const std::string& t : r.records)
            add(t);
        const std::vector<QImage> pages = images(96);
        ASSERT_EQ(pages.size(), 1u) << r.name;
        for (const PixelCheck& c : r.pixels) {
            const QRgb p = pages[0].pixel(c.x, c.y);
            if (c.colour.isValid()) {
                EXPECT_TRUE(near(p, c.colour, 50))
                    << r.name << " at " << c.x << "," << c.y << ": " << qRed(p) << " " << qGreen(p)
                    << " " << qBlue(p);
            } else {
                EXPECT_TRUE(isWhite(p)) << r.name << " at " << c.x << "," << c.y;
            }
        }
    }
}

// A bar 0.02 inches high is 29 twips (28.8 rounded) on the paper.
TEST_F(Render, ABarIsAsHighAsItsRoundedSize) {
    add("LINE|in:1|in:3|in:7|in:0.02");
    const QString path = pdf();
    const QImage strip = pdfprobe::pageImage(path, 1, 1440, QRect(2880, 4300, 4, 70));
    ASSERT_FALSE(strip.isNull());
    int dark = 0;
    for (int y = 0; y < strip.height(); ++y)
        dark += isDark(strip.pixel(1, y));
    EXPECT_NEAR(dark, 29, 3);
}

TEST_F(Render, TextColoursOutsideThePaletteKeepThePreviousColour) {
    add({"TEXT|in:1|in:1|Courier New|20||12|IIIII", "TEXT|in:1|in:2|||||16|IIIII",
         "TEXT|in:1|in:3|||||x|IIIII"});
    const QImage page = images(96).at(0);
    for (int line = 1; line <= 3; ++line) {
        int red = 0;
        for (int y = line * 96; y < line * 96 + 24; ++y)
            for (int x = 96; x < 96 + 80; ++x)
                red += near(page.pixel(x, y), QColor(255, 0, 0), 60);
        EXPECT_GT(red, 20) << "line " << line;
    }
}

TEST_F(Render, ABoxBelowThePageStartsANewPageAtTheSameCoordinates) {
    add({"BOX|in:1|in:10|in:2|in:2||4", "BOX|in:1|in:1|in:2|in:1||4"});
    const std::vector<QImage> pages = images(48);
    ASSERT_EQ(pages.size(), 2u);
    // At 48 dpi: the first box's top edge at 480 on page 2, the second box
    // there too; page 1 stays empty.
    EXPECT_TRUE(isDark(pages[1].pixel(96, 480)));
    EXPECT_TRUE(isDark(pages[1].pixel(96, 48)));
    EXPECT_TRUE(isDark(pages[1].pixel(48, 500)));
    EXPECT_TRUE(isWhite(pages[0].pixel(96, 480)));
    EXPECT_TRUE(isWhite(pages[0].pixel(96, 48)));
}

TEST_F(Render, NewPagesFollowTheOutput) {
    const std::vector<std::string> overflow{"TEXT|in:1|in:10.8|||||Over",
                                            "TEXT|in:1|in:1|||||After"};
    // Previewing with the output installed: the overflow goes on to the
    // next preview page, which becomes the target.
    FakePreview preview;
    module.setOutput(&preview);
    struct Unset {
        modPrintPreview& m;
        ~Unset() { m.setOutput(nullptr); }
    } unset{module};
    for (const std::string& t : overflow)
        add(t);
    TargetSetup s;
    s.dpi = 48;
    auto first = DrawTarget::images(s);
    DrawTarget* target = first.get();
    module.RenderPage(module.document().pages.at(0), target);
    ASSERT_EQ(preview.boxes.size(), 1u);
    EXPECT_EQ(target, preview.boxes[0].get());
    EXPECT_EQ(first->pageImages().size(), 0u); // nothing drawn on it
    ASSERT_EQ(preview.boxes[0]->pageImages().size(), 1u);

    // Printing: the same target starts a new page.
    doc.PrintType(1);
    auto printer = DrawTarget::images(s);
    target = printer.get();
    module.RenderPage(module.document().pages.at(0), target);
    EXPECT_EQ(target, printer.get());
    EXPECT_EQ(printer->pageImages().size(), 2u);
    EXPECT_EQ(preview.boxes.size(), 1u);

    // The output renders and discards through the document.
    doc.PVEndDoc();
    doc.PVKillDoc();
    EXPECT_EQ(preview.rendered, 1);
    EXPECT_EQ(preview.discarded, 1);
}

TEST_F(Render, TheLastPositionCarriesOverToTheNextRendering) {
    add("TEXT|in:2|in:1|||||First");
    pdf("one.pdf");
    doc.PVInit();
    add("TEXT||in:3|||||Second");
    const auto words = pdfprobe::words(pdf("two.pdf"));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].xMin, 144, 1.5);
}

TEST_F(Render, OffsetsAndThePreviewScaleApplyToEveryPosition) {
    RenderState& r = module.renderState();
    r.OffsetX = 360;
    r.OffsetY = 720;
    r.previewScale = 0.5;
    add({"TEXT|in:2|in:4||10|||Scaled", "TEXT|cm:2.54|in:5|||||Same"});
    const auto words = pdfprobe::words(pdf());
    r = RenderState{};
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].xMin, 72 - 18, 1.5);
    EXPECT_NEAR(words[0].yMin, 144 - 36, 1.5);
    EXPECT_NEAR(words[0].yMax - words[0].yMin, 5.7, 1.5); // the point size is scaled too
    EXPECT_NEAR(words[1].xMin, 36 - 18, 1.5);
    EXPECT_NEAR(words[1].yMin, 180 - 36, 1.5);
}

// ---- pictures ----

// The renderer decodes no picture itself: here, as in a rendering without
// an event loop, each is decoded when it is asked for and drawn at once.
class Pictures : public Render {
protected:
    void SetUp() override {
        Render::SetUp();
        savePicture(driveC("Pics/LOGO.BMP"), 20, 10, Qt::red);
        module.setPictureLoader([this](const PictureKey& key) {
            module.pictures().insert(key, decodePicture(key.path).image);
            return false;
        });
    }
    QImage page(std::initializer_list<std::string> records) {
        doc.PVInit();
        add(records);
        const auto pages = images(96);
        return pages.empty() ? QImage() : pages[0];
    }
};

TEST_F(Pictures, SizesFollowTheFieldsAndTheStoredSizeRule) {
    struct Row {
        const char* name;
        const char* record;
        QPoint inside, outside;
    } rows[] = {
        // No width: the stored size in hundredths of a millimetre taken as
        // twips: 20 pixels at 96 dpi are 529 of them, 35.3 pixels here.
        {"stored size", "BMP|C:\\pics\\logo.bmp|in:1|in:1", {96 + 33, 96 + 15}, {96 + 37, 96 + 8}},
        {"stored size height",
         "BMP|C:\\pics\\logo.bmp|in:1|in:1",
         {96 + 5, 96 + 16},
         {96 + 5, 96 + 19}},
        // Width 0: the natural size, 20 by 10 pixels.
        {"natural size",
         "BMP|C:\\pics\\logo.bmp|in:1|in:1|0",
         {96 + 18, 96 + 8},
         {96 + 22, 96 + 5}},
        // Width and height given: stretched.
        {"stretched",
         "BMP|C:/PICS/logo.bmp|in:1|in:1|in:1|in:0.5",
         {96 + 94, 96 + 46},
         {96 + 98, 96 + 5}},
    };
    for (const Row& r : rows) {
        const QImage img = page({r.record});
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(near(img.pixel(r.inside), Qt::red)) << r.name;
        EXPECT_TRUE(isWhite(img.pixel(r.outside))) << r.name;
        EXPECT_TRUE(isWhite(img.pixel(94, 100))) << r.name;
    }
}

TEST_F(Pictures, PicturesThatCannotBeHadDrawNothingAndTheRestGoesOn) {
    // A picture too large for the pictures kept: a PNG header of 20000 x
    // 20000 pixels and no pixels.
    {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        auto chunk = [&](const char* type, const QByteArray& body) {
            putBigEndian(png, quint32(body.size()));
            const QByteArray typed = QByteArray(type) + body;
            png += typed;
            putBigEndian(png, crc32(typed));
        };
        QByteArray header;
        putBigEndian(header, 20000);
        putBigEndian(header, 20000);
        header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
        chunk("IHDR", header);
        chunk("IDAT", {});
        chunk("IEND", {});
        QFile f(driveC("Pics/huge.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    // A BMP header of more pixels than the BMP reader takes.
    {
        QFile f(driveC("Pics/huge.bmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray h(54, '\0');
        auto put32 = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                h[at + i] = char((v >> (8 * i)) & 0xff);
        };
        h[0] = 'B';
        h[1] = 'M';
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, 100000);
        put32(22, 100000);
        h[26] = 1;
        h[28] = 24;
        f.write(h);
    }
    QFile(driveC("Pics/text.bmp")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::mkfifo(driveC("Pics/pipe.bmp").toLocal8Bit().constData(), 0600), 0);
    const char* names[] = {
        "C:\\pics\\none.bmp", // missing
        "C:\\pics\\text.bmp", // not a picture
        "C:\\pics\\huge.png", // past the allocation limit
        "C:\\pics\\huge.bmp", // past the BMP reader's size
        "C:\\pics\\pipe.bmp", // not a regular file: never opened
        "C:\\pics",           // a folder
        "",                   // the library's folder
    };
    QElapsedTimer timer;
    timer.start();
    for (const char* name : names) {
        const QImage img =
            page({std::string("BMP|") + name + "|in:1|in:1|in:1|in:1", "TEXT|in:1|in:3|||||Next"});
        EXPECT_TRUE(isWhite(img.pixel(100, 100))) << name;
        bool text = false;
        for (int x = 96; x < 140 && !text; ++x)
            for (int y = 288; y < 300 && !text; ++y)
                text = isDark(img.pixel(x, y));
        EXPECT_TRUE(text) << "the next record after " << name;
    }
    // The large picture is refused from its header, never decoded.
    EXPECT_EQ(decodePicture(driveC("Pics/huge.png").toStdString()).refused,
              "its picture would take more than the " +
                  pictureBudgetText(PictureCache::defaultBudget()) + " kept for pictures");
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(Pictures, HostNamesGoThroughTheMapperAndRefusalsAreReported) {
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {
        {"\\\\server\\share\\logo.bmp", "Network paths"},
        {"pics\\logo.bmp", "names no drive"},
        {"/etc/logo.bmp", "names no drive"},
    };
    for (const auto& r : refused) {
        testing::internal::CaptureStderr();
        const QImage img = page({std::string("BMP|") + r.name + "|in:1|in:1|in:1|in:1"});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(isWhite(img.pixel(100, 100))) << r.name;
        EXPECT_NE(err.find(r.reason), std::string::npos) << r.name << ": " << err;
    }
    // ".." stays inside the drive's folder.
    savePicture(dir.filePath("outside.bmp"), 20, 10, Qt::red);
    const QImage img = page({"BMP|C:\\..\\..\\..\\outside.bmp|in:1|in:1|in:1|in:1"});
    EXPECT_TRUE(isWhite(img.pixel(100, 100)));
}

// The host writes Windows-1252: "caf\xE9" is the folder "Café".
TEST_F(Pictures, HostNamesAreWindows1252) {
    savePicture(driveC("Caf\xC3\xA9/Logo.bmp"), 20, 10, Qt::red);
    const QImage img = page({"BMP|C:\\caf\xE9\\logo.bmp|in:1|in:1|in:1|in:1"});
    EXPECT_TRUE(near(img.pixel(100, 100), Qt::red));
}

TEST_F(Pictures, ABareNameIsReadFromTheLibrarysOwnFolder) {
    const std::string name = "formprint-logo-" + std::to_string(::getpid()) + ".png";
    const QString own = QString::fromStdString(zel::files::libraryFolder() + "/" + name);
    savePicture(own, 20, 10, Qt::blue, "PNG");
    const QImage img = page({"BMP|" + name + "|in:1|in:1|in:1|in:1"});
    QFile::remove(own);
    EXPECT_TRUE(near(img.pixel(100, 100), Qt::blue));
}

// ---- bad input ----

// Records from a host that writes them wrong: each is followed by a good
// record, which must still be drawn where it says.
TEST_F(Render, BadRecordsAreSkippedAndNeverStopTheRendering) {
    const char* bad[] = {
        "",
        "UNKNOWN|1|2",
        "TEXT",
        "TEXT|abc|def|||xyz|99|",
        "TEXT|in:1|in:1||99999|B|16|size past 16 bits",
        "TEXT|1e30|1e30|||||far away",
        "TEXT|-2000000000|-2000000000|||||far up",
        "TEXT|2147483647|2147483647|||||far down",
        "TEXT|in:1e30|in:-1e30|||||huge inches",
        "BOX|1e30|1e30|1e30|1e30",
        "BOX|in:1|in:1|99999999999|in:1",
        "BOX|-2000000000|-2000000000|2000000000|2000000000|0|3",
        "BOX|0|0|100|100|0|40000",
        "BOX|0|0|100|100|0|-5",
        "LINE|a|b|c|d|e",
        "LINE|-2000000000|0|2147483647|2147483647|0",
        "CIRCLE|in:1|in:1|in:1e30|20",
        "CIRCLE|0|0|2000000000|1|1",
        "CIRCLE|in:4|in:4|-1440|1|32767",
        "BMP",
        "BMP|C:\\nothing.bmp|x|y|z|w",
        "FONTSIZE|40000",
        "FONTSIZE|-5",
        "FONTSIZE|0",
        "FONTNAME|",
        "FONTNAME|\x01\x02\xff",
        "CURRENTX|garbage",
        "CURRENTY|1e400",
        "CURRENTX|C:-",
        "TEXT|c:in:1-|c:-|||||ranges",
        "\x1d\x1d\x1d",
        "TEXT|in:1|in:1|||||\x01\x7f\x80\xff",
        "TEXT|in:6|in:1||32767|||W", // a letter of 32767 points
    };
    // Positions a bad record falls back to lie away from the good records.
    int n = 0;
    for (const char* b : bad) {
        add({"CURRENTX|in:1", "CURRENTY|in:9", b});
        add("TEXT|in:5|" + std::to_string(1440 + n * 200) + "|Courier New|10|||OK" +
            std::to_string(n));
        ++n;
    }
    QElapsedTimer timer;
    timer.start();
    const QString path = pdf();
    const auto words = pdfprobe::words(path);
    for (int i = 0; i < n; ++i) {
        const pdfprobe::Word* w = findWord(words, QString("OK%1").arg(i));
        ASSERT_TRUE(w) << "after: " << bad[i];
        EXPECT_NEAR(w->xMin, 360, 1.5) << "after: " << bad[i];
        EXPECT_NEAR(w->yMin, 72 + i * 10, 1.5) << "after: " << bad[i];
    }
    // The same records on page images, where far-off shapes are clipped.
    const std::vector<QImage> pages = images(24);
    EXPECT_FALSE(pages.empty());
    EXPECT_LT(timer.elapsed(), 30000);
}

} // namespace
