#include "platform/drawtarget/tests/PdfProbe.h"
#include "slave/render/PclRender.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

using zel::slave::kRenderNoSpoolFile;
using zel::slave::kRenderOk;
using zel::slave::kRenderOutputFailed;
using zel::slave::PclRender;
using zel::slave::PclSequence;
using zel::slave::pclSequenceCount;
using zel::slave::pclSequences;
using zel::slave::renderSpoolFile;
using zel::slave::renderSpoolFileToPdf;

using zel::textpage::clsEMFSpool;

using namespace zel::draw;

namespace {

constexpr double kMm = 72.0 / 25.4; // points per millimetre
const std::string ESC = "\x1b";

// What a rendered job left: the renderer's settings at its end and the
// words of the PDF with their cells.
struct Job {
    int cpi = 0, lpi = 0, fontHeight = 0;
    bool bold = false, italic = false;
    int pages = 0;
    std::vector<pdfprobe::Word> words;
    QString pdf;

    // Column and line of a word's first cell at the given pitches.
    int col(const pdfprobe::Word& w, double pitchMm = 2.54) const {
        return int(std::lround(w.xMin / kMm / pitchMm));
    }
    const pdfprobe::Word* find(const QString& text) const {
        for (const auto& w : words)
            if (w.text == text)
                return &w;
        return nullptr;
    }
};

class PclJobs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int n = 0;
    zel::modEscTree::Registry registry;

    Job render(const std::string& bytes, int paperCode = 1,
               zel::modEscTree::Registry* reg = nullptr) {
        Job job;
        job.pdf = dir.filePath(QString("job%1.pdf").arg(++n));
        auto target = DrawTarget::pdf(job.pdf);
        PclRender render(reg ? *reg : registry);
        render.StartRender(*target, paperCode);
        for (char c : bytes)
            render.RenderByte(uint8_t(c));
        clsEMFSpool& r = *render.renderer();
        job.cpi = r.UpdateCPI();
        job.lpi = r.UpdateLPI();
        job.fontHeight = r.FontHeight();
        job.bold = r.FontBold();
        job.italic = r.FontItalic();
        EXPECT_TRUE(render.EndRender());
        job.pages = pdfprobe::pageCount(job.pdf);
        job.words = pdfprobe::words(job.pdf);
        if (qEnvironmentVariableIsSet("KEEP_PDF"))
            QFile::copy(job.pdf, QString("/tmp/keep%1.pdf").arg(n));
        return job;
    }
};

// The example bytes of a pattern: every digit run given as "3".
std::string example(const char* pattern) {
    std::string out;
    for (const char* p = pattern; *p;) {
        if (*p == '<') {
            const char* e = strchr(p, '>');
            out += char(std::stoi(std::string(p + 1, e)));
            p = e + 1;
        } else if (*p == '{') {
            out += '3';
            p = strchr(p, '}') + 1;
        } else {
            out += *p++;
        }
    }
    return out;
}

// Every sequence of the table between two letters. Sequences that act say
// what they change; the others leave "AB" side by side as if not there.
TEST_F(PclJobs, EverySequenceIsAppliedOrSwallowed) {
    struct Effect {
        int cpi = 10, lpi = 6, fontHeight = -100;
        bool bold = false, italic = false;
        int pages = 1;
        const char* text = "AB"; // the words left, in pdftotext's order
    };
    std::map<int, Effect> acting;
    acting[1] = {.pages = 2, .text = "A|B"};                    // form feed: B on page 2
    acting[2] = {.text = "A|B"};                                // line feed: B one line down
    acting[3] = {.text = "B|A"};                                // carriage return: B over A
    acting[14] = {.cpi = 3, .text = "AB"};                      // motion index: 3 cpi
    acting[16] = {.lpi = 3, .fontHeight = -200, .text = "A|B"}; // 3 lines per inch: B larger
    acting[27] = {.cpi = 3};                                    // font pitch
    acting[28] = {.cpi = 10};                                   // 10 cpi
    acting[29] = {.cpi = 17};                                   // 16.7 cpi
    acting[30] = {.cpi = 12};                                   // 12 cpi
    acting[31] = {.fontHeight = -25, .text = "A|B"};            // 3 points at 600 dpi: B smaller
    acting[32] = {.italic = false};
    acting[33] = {.italic = true};
    acting[34] = {.bold = true};
    // Classes at the end of a pattern take one byte: these complete early
    // and the rest of the sequence is printed.
    // ("<27>(3" and "<27>)3" are whole; of "<27>(3X" the X is printed).
    std::map<int, const char*> early = {{26, "AB"}, {38, "AXB"}, {39, "AB"}, {51, "AXB"}};

    ASSERT_EQ(pclSequenceCount(), 58);
    for (int i = 0; i < pclSequenceCount(); ++i) {
        const PclSequence& s = pclSequences()[i];
        ASSERT_EQ(s.id, i + 1);
        const std::string seq = example(s.pattern);
        const Job job = render("A" + seq + "B");
        Effect e = acting.count(s.id) ? acting[s.id] : Effect{};
        if (s.id == 41 || s.id == 42 || s.id == 43) // the same bytes as 28 to 30
            e = acting[s.id - 13];
        QStringList words;
        for (const auto& w : job.words)
            words << w.text;
        const QString expected = early.count(s.id) ? early[s.id] : e.text;
        EXPECT_EQ(words.join("|").toStdString(), expected.toStdString())
            << "id " << s.id << " " << s.description;
        EXPECT_EQ(job.cpi, e.cpi) << "id " << s.id;
        EXPECT_EQ(job.lpi, e.lpi) << "id " << s.id;
        EXPECT_EQ(job.fontHeight, e.fontHeight) << "id " << s.id;
        EXPECT_EQ(job.bold, e.bold) << "id " << s.id;
        EXPECT_EQ(job.italic, e.italic) << "id " << s.id;
        EXPECT_EQ(job.pages, e.pages) << "id " << s.id;
    }
}

// Bytes in, words and cells out: the rules of the subset and its quirks.
TEST_F(PclJobs, BytesInWordsOut) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::tuple<const char*, int, int>> words; // text, column, line
    };
    const Row rows[] = {
        {"unknown sequence is printed", "A" + ESC + "YB", {{"A", 0, 0}, {"YB", 2, 0}}},
        {"symbol set takes one digit", "A" + ESC + "(10UB", {{"A0UB", 0, 0}}},
        {"minus sign is not a digit", "A" + ESC + "(s-3BC", {{"A", 0, 0}, {"(s-3BC", 2, 0}}},
        {"lone escape at the end is lost", "AB" + ESC, {{"AB", 0, 0}}},
        {"backspace and tab take a column",
         "A\x08\x09"
         "B",
         {{"A", 0, 0}, {"B", 3, 0}}},
        {"CR LF starts the next line", "AB\r\nC", {{"AB", 0, 0}, {"C", 0, 1}}},
        {"LF alone keeps the column", "AB\nC", {{"AB", 0, 0}, {"C", 2, 1}}},
        {"page length is swallowed", ESC + "&l66PA\nB", {{"A", 0, 0}, {"B", 1, 1}}},
        {"portrait and top margin", ESC + "&l0O" + ESC + "&l0EA", {{"A", 0, 0}}},
        {"number too large keeps the pitch", ESC + "&k99999HAB", {{"AB", 0, 0}}},
        {"zero lines per inch keeps the spacing", ESC + "&l0DA\nB", {{"A", 0, 0}, {"B", 1, 1}}},
        {"fifty-one cpi keeps the pitch", ESC + "&k51HAB", {{"AB", 0, 0}}},
        {"accented letters are Windows-1252",
         "caf\xE9 na\xEFve",
         {{"caf\xE9", 0, 0}, {"na\xEFve", 5, 0}}},
    };
    for (const Row& row : rows) {
        const Job job = render(row.bytes);
        ASSERT_EQ(job.words.size(), row.words.size()) << row.name;
        for (size_t i = 0; i < row.words.size(); ++i) {
            const auto& [text, col, line] = row.words[i];
            const pdfprobe::Word* w = job.find(QString::fromLatin1(text));
            ASSERT_NE(w, nullptr) << row.name << ": " << text;
            EXPECT_EQ(job.col(*w), col) << row.name << ": " << text;
            const pdfprobe::Word* first = &job.words[0];
            EXPECT_NEAR((w->yMin - first->yMin) / kMm, 4.0 * line, 0.05) << row.name;
        }
        EXPECT_EQ(job.cpi, 10) << row.name;
        EXPECT_EQ(job.lpi, 6) << row.name;
    }
}

TEST_F(PclJobs, LongPartialSequenceIsPrintedAsText) {
    const std::string digits(70, '7');
    const Job job = render("A" + ESC + "&l" + digits + "D");
    ASSERT_EQ(job.words.size(), 2u);
    EXPECT_EQ(job.words[1].text, QString::fromStdString("&l" + digits + "D"));
    EXPECT_EQ(job.col(job.words[1]), 2);
}

TEST_F(PclJobs, SecondJobOnTheSameRegistryGivesTheSameResult) {
    const std::string bytes = "x" + ESC + "(s3B" + "bold" + ESC + "&k2S" + "\r\nnext";
    const Job a = render(bytes);
    const int rootChildren = registry.tree(0)->Count();
    const Job b = render(bytes);
    EXPECT_EQ(registry.tree(0)->Count(), rootChildren); // the table is entered once
    ASSERT_EQ(a.words.size(), b.words.size());
    for (size_t i = 0; i < a.words.size(); ++i) {
        EXPECT_EQ(a.words[i].text, b.words[i].text);
        EXPECT_DOUBLE_EQ(a.words[i].xMin, b.words[i].xMin);
        EXPECT_DOUBLE_EQ(a.words[i].yMin, b.words[i].yMin);
    }
}

TEST_F(PclJobs, BoldAndItalicFacesAndFormFeedPages) {
    const Job job = render("plain " + ESC + "(s3Bbold" + ESC + "(s0B " + ESC + "(s1Sitalic" + ESC +
                           "(s0S\fpage two\fpage three");
    const QStringList fonts = pdfprobe::fonts(job.pdf);
    EXPECT_TRUE(fonts.contains("DejaVuSansMono")) << fonts.join(",").toStdString();
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Bold")) << fonts.join(",").toStdString();
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Oblique")) << fonts.join(",").toStdString();
    EXPECT_EQ(job.pages, 3);
    const pdfprobe::Word* three = job.find("three");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->page, 3);
}

// A form feed ends the page; the next one starts when something is printed
// on it, or when a further form feed leaves it blank between others. A job
// that ends with a form feed (and the line ends after it) has no empty last
// page, one that begins with one no empty first page; what follows a form
// feed lands at the top of its page.
TEST_F(PclJobs, AFormFeedStartsNoPageUntilSomethingIsPrintedOnIt) {
    std::string sixty;
    for (int i = 1; i <= 60; ++i)
        sixty += "line" + std::to_string(i) + "\r\n";
    const struct {
        const char* what;
        std::string bytes;
        int pages;
        const char* lastWord; // and the page it is on: the last one
    } cases[] = {
        {"no form feed", sixty, 1, "line60"},
        {"a form feed at the end", sixty + "\f", 1, "line60"},
        {"line ends after the last form feed", sixty + "\f\r\n\r\n", 1, "line60"},
        {"two form feeds at the end", sixty + "\f\f", 2, "line60"},
        {"one form feed inside", "first\fsecond", 2, "second"},
        {"two form feeds inside", "first\f\fthird", 3, "third"},
        {"a line feed after a form feed", "first\f\nsecond", 2, "second"},
        {"a form feed before anything is drawn", "\r\n\ffirst\fsecond", 2, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Job job = render(c.bytes);
        EXPECT_EQ(job.pages, c.pages);
        const pdfprobe::Word* last = job.find(c.lastWord);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->page, job.words.back().page);
    }
    // Below the line feed's line: one line down from the page's top.
    const Job fed = render("first\f\nsecond");
    const Job top = render("first\fsecond");
    ASSERT_TRUE(fed.find("second") && top.find("second"));
    EXPECT_EQ(fed.find("second")->page, 2);
    EXPECT_NEAR(fed.find("second")->yMin - top.find("second")->yMin, 4 * kMm, 0.5);
}

// A line that would start below the printable area goes to a new page.
TEST_F(PclJobs, LinesPastThePageContinueOnANewPage) {
    std::string bytes;
    for (int i = 0; i < 75; ++i)
        bytes += "L" + std::to_string(100 + i) + "\r\n";
    const Job job = render(bytes);
    EXPECT_EQ(job.pages, 2);
    // Letter is 279.4 mm: lines of 4 mm fit 69 times.
    const pdfprobe::Word* last1 = job.find("L168");
    const pdfprobe::Word* first2 = job.find("L169");
    ASSERT_TRUE(last1 && first2);
    EXPECT_EQ(last1->page, 1);
    EXPECT_EQ(first2->page, 2);
    EXPECT_NEAR(first2->yMin, job.find("L100")->yMin, 0.01);
    EXPECT_EQ(job.words.size(), 75u);
}

// The page grid: 66 lines of 80 characters at 10 cpi and 6 lpi. Characters
// stand on every other column, alternating from line to line, so each is a
// word of its own whose cell can be checked.
void checkGrid(const Job& job, int lines, int cols, double pitch, double lineMm,
               double pageWidthPt) {
    ASSERT_EQ(job.pages, 1);
    ASSERT_EQ(int(job.words.size()), lines * cols / 2);
    const double top = job.words[0].yMin;
    for (const auto& w : job.words) {
        ASSERT_EQ(w.text.size(), 1);
        const double colF = w.xMin / kMm / pitch;
        const int col = int(std::lround(colF));
        const int line = int(std::lround((w.yMin - top) / kMm / lineMm));
        EXPECT_NEAR(colF, col, 0.02) << w.text.toStdString();
        EXPECT_NEAR((w.yMin - top) / kMm, line * lineMm, 0.03); // half a dot
        EXPECT_EQ((col + line) % 2, 0);
        const char expect = char('A' + (col * 7 + line) % 26);
        EXPECT_EQ(w.text, QString(QChar(expect))) << "col " << col << " line " << line;
        EXPECT_LE(w.xMax - w.xMin, pitch * kMm + 0.01); // no glyph wider than its cell
        EXPECT_LE(w.xMax, pageWidthPt);
    }
}

std::string gridJob(int lines, int cols, const std::string& setup) {
    std::string bytes = setup;
    for (int line = 0; line < lines; ++line) {
        for (int col = 0; col < cols; ++col)
            bytes += (col + line) % 2 == 0 ? char('A' + (col * 7 + line) % 26) : ' ';
        bytes += "\r\n";
    }
    return bytes;
}

TEST_F(PclJobs, SixtySixLinesOfEightyOnLetterAndA4) {
    const Job letter = render(gridJob(66, 80, ""), 1);
    EXPECT_NEAR(pdfprobe::pageSize(letter.pdf).width, 612, 0.5);
    checkGrid(letter, 66, 80, 2.54, 4.0, 612);
    const Job a4 = render(gridJob(66, 80, ""), 9);
    EXPECT_NEAR(pdfprobe::pageSize(a4.pdf).height, 841.9, 0.5);
    checkGrid(a4, 66, 80, 2.54, 4.0, 595.3);
}

TEST_F(PclJobs, HundredThirtyTwoColumnsAtSeventeenCpiFitWithoutOverlap) {
    const Job job = render(gridJob(66, 132, ESC + "&k2S"), 1);
    EXPECT_EQ(job.cpi, 17);
    checkGrid(job, 66, 132, 25.4 / 17, 4.0, 612);
    // A full line of 132 characters reads back whole, in order.
    std::string line;
    for (int i = 0; i < 132; ++i)
        line += char('!' + i % 90);
    const Job full = render(ESC + "&k2S" + line + "\r\n");
    ASSERT_EQ(full.words.size(), 1u);
    EXPECT_EQ(full.words[0].text, QString::fromLatin1(line.c_str()));
    EXPECT_NEAR(full.words[0].xMax / kMm, 132 * 25.4 / 17, 0.1);
}

// The widest glyphs, every other cell: on the page image no ink may reach
// into the empty cells between them. Without fitting, a W of the 12-point
// face is 1.7 times as wide as a cell at 17 characters per inch.
TEST_F(PclJobs, WideGlyphsStayInsideTheirCellsOnThePage) {
    std::string line;
    for (int i = 0; i < 132; ++i)
        line += i % 2 == 0 ? 'W' : ' ';
    const Job job = render(ESC + "&k2S" + line + "\r\n" + ESC + "&k4S" + line.substr(0, 96) +
                           "\r\n" + ESC + "&k0S" + line.substr(0, 80) + "\r\n");
    const int dpi = 600;
    const QImage img = pdfprobe::pageImage(job.pdf, 1, dpi, QRect(0, 0, 8 * dpi, dpi / 2));
    ASSERT_FALSE(img.isNull());
    const struct { int cpi, cols; } rows[] = {{17, 132}, {12, 96}, {10, 80}};
    for (int row = 0; row < 3; ++row) {
        const double cell = dpi / double(rows[row].cpi);
        const int top = int(row * 4.0 / 25.4 * dpi) + 2;
        const int bottom = int((row + 1) * 4.0 / 25.4 * dpi) - 2;
        int inked = 0;
        for (int col = 0; col < rows[row].cols; ++col) {
            const int x0 = int(col * cell + 0.15 * cell);
            const int x1 = int((col + 1) * cell - 0.15 * cell);
            bool ink = false;
            for (int x = x0; x <= x1 && !ink; ++x)
                for (int y = top; y < bottom && !ink; ++y)
                    ink = qGray(img.pixel(x, y)) < 128;
            if (col % 2 == 1)
                EXPECT_FALSE(ink) << rows[row].cpi << " cpi, empty column " << col;
            else
                inked += ink;
        }
        EXPECT_EQ(inked, rows[row].cols / 2) << rows[row].cpi << " cpi";
    }
}

TEST_F(PclJobs, LineDrawingBytesComeOutAsBoxCharacters) {
    const Job job = render("\xDA\xC4\xC4\xBF\r\n\xB3  \xB3\r\n\xC0\xC4\xC4\xD9");
    ASSERT_EQ(job.words.size(), 4u);
    EXPECT_TRUE(job.find(QString::fromUtf8("┌──┐")));
    EXPECT_TRUE(job.find(QString::fromUtf8("└──┘")));
}

TEST(PclSpoolFiles, WholeFileEntryPointsReportTheirStatus) {
    QTemporaryDir dir;
    const std::string spool = dir.filePath("prn1.tmp").toStdString();
    std::ofstream(spool, std::ios::binary) << "Hello\fWorld";
    const std::string pdf = dir.filePath("prn1.tmp.pdf").toStdString();
    std::string error;
    EXPECT_EQ(renderSpoolFileToPdf(spool, pdf, &error), kRenderOk) << error;
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(pdf)), 2);
    EXPECT_EQ(renderSpoolFileToPdf(dir.filePath("missing").toStdString(), pdf, &error),
              kRenderNoSpoolFile);
    EXPECT_EQ(renderSpoolFileToPdf(spool, "/nonexistent-folder/x.pdf", &error),
              kRenderOutputFailed);
    // Through the printer path, printing to a file instead of paper.
    auto printer = DrawTarget::printer(QString(), dir.filePath("printer.pdf"));
    ASSERT_TRUE(printer);
    EXPECT_EQ(renderSpoolFile(spool, *printer, &error), kRenderOk) << error;
    EXPECT_EQ(pdfprobe::pageCount(dir.filePath("printer.pdf")), 2);
}

} // namespace
