// The control shell: properties, stored settings, the page colour, the
// title, loading's window steps and the statuses that stand for errors.
#include "htmllabel/HTMLLabel.h"
#include "htmllabel/PixelPage.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "platform/colours/SystemColours.h"

#include <QBitmap>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zel::html {
namespace {

// A label that counts its refreshes instead of building a page.
class CountingLabel : public HTMLLabel {
public:
    using HTMLLabel::HTMLLabel;
    int refreshes = 0;
    Qt::CursorShape pointerDuringRefresh = Qt::ArrowCursor;
    void Refresh(bool) override {
        ++refreshes;
        pointerDuringRefresh = viewport()->cursor().shape();
    }
};

// A shown label, as it is on its window.
struct Shown {
    CountingLabel label;
    Shown() {
        label.resize(120, 80);
        label.show();
    }
};

bool allPixels(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour)
                return false;
    return !image.isNull();
}

QRgb rgb(Colour c) {
    return zel::colours::toQColor(c).rgb();
}

const QImage& pageImage(HTMLLabel& label) {
    return dynamic_cast<PixelPage&>(label.page()).image();
}

// A shown label's viewport as the screen shows it, with html loaded.
QImage shownImage(const char* html) {
    HTMLLabel label;
    label.resize(200, 100);
    label.show();
    label.setDocumentHTML(html);
    return label.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct Twins {
    const char* html;
    const char* twin; // plain HTML that shows the same
};

// Each document shows exactly what its twin shows, and the twin shows text.
void expectTwins(const std::vector<Twins>& rows) {
    for (const Twins& r : rows) {
        SCOPED_TRACE(r.html);
        const QImage twin = shownImage(r.twin);
        EXPECT_FALSE(allPixels(twin, twin.pixel(0, 0)));
        EXPECT_TRUE(shownImage(r.html) == twin);
    }
}

TEST(HTMLLabel, CreatedValuesDifferFromStoredDefaults) {
    HTMLLabel created;
    HTMLLabel read;
    read.readProperties(PropertyBag{});
    struct Row {
        const char* what;
        std::string created, read;
    };
    auto text = [](const HTMLLabel& l) {
        return std::to_string(l.Appearance()) + " " + std::to_string(l.BorderStyle()) + " " +
               std::to_string(l.BackColor()) + " " + std::to_string(l.EnableAnchors()) +
               std::to_string(l.EnableScroll()) + std::to_string(l.EnableTooltips()) + " " +
               l.DefaultFontName() + " " + std::to_string(l.DefaultFontSize()) + " " +
               std::to_string(l.UnderlineLinks()) + " " + std::to_string(l.DefaultPadding()) + " " +
               std::to_string(l.DefaultSpacing());
    };
    // Appearance, BorderStyle, BackColor, EnableAnchors/Scroll/Tooltips,
    // DefaultFontName, DefaultFontSize, UnderlineLinks, padding, spacing.
    EXPECT_EQ(text(created), "1 0 2147483663 000 Arial 10.000000 1 4 4");
    EXPECT_EQ(text(read), "1 1 2147483663 001 MS Sans Serif 10.000000 1 4 4");
    EXPECT_EQ(created.Version(), "0.3.0");
}

TEST(HTMLLabel, StoredSettingsAreRead) {
    struct Row {
        const char* name;
        QVariant value;
        const char* expect; // what the label then reports for it
    };
    const Row rows[] = {
        {"DefaultFontSize", QVariant(int(10)), "10.000000"},
        {"defaultfontsize", QVariant(12.5f), "12.500000"},
        {"DEFAULTFONTSIZE", QVariant(QStringLiteral("9.75")), "9.750000"},
        {"DefaultFontSize", QVariant(QStringLiteral("big")), "10.000000"},
        {"defaultfontname", QVariant(QByteArray("Times New Roman")), "Times New Roman"},
        {"DefaultFontName", QVariant(QString::fromUtf8("Caf\xc3\xa9")), "Caf\xe9"},
        {"enabletooltips", QVariant(false), "0"},
        {"EnableScroll", QVariant(int(-1)), "1"},
        {"backcolor", QVariant(int(255)), "255"},
        {"BackColor", QVariant(int(0x80000005)), "2147483653"},
        {"BackColor", QVariant(qlonglong(1) << 40), "2147483663"},
        {"appearance", QVariant(int(0)), "0"},
        {"Appearance", QVariant(int(7)), "1"},
        {"BorderStyle", QVariant(int(0)), "0"},
        {"DefaultPadding", QVariant(QStringLiteral("abc")), "4"},
        {"defaultspacing", QVariant(int(70000)), "4"},
        {"DefaultSpacing", QVariant(short(9)), "9"},
        {"UnderlineLinks", QVariant(false), "0"},
    };
    for (const Row& r : rows) {
        HTMLLabel label;
        PropertyBag bag;
        bag.write(r.name, r.value);
        label.readProperties(bag);
        const std::string key = QString::fromLatin1(r.name).toLower().toStdString();
        std::string got;
        if (key == "defaultfontsize")
            got = std::to_string(label.DefaultFontSize());
        else if (key == "defaultfontname")
            got = label.DefaultFontName();
        else if (key == "enabletooltips")
            got = std::to_string(label.EnableTooltips());
        else if (key == "enablescroll")
            got = std::to_string(label.EnableScroll());
        else if (key == "backcolor")
            got = std::to_string(label.BackColor());
        else if (key == "appearance")
            got = std::to_string(label.Appearance());
        else if (key == "borderstyle")
            got = std::to_string(label.BorderStyle());
        else if (key == "defaultpadding")
            got = std::to_string(label.DefaultPadding());
        else if (key == "defaultspacing")
            got = std::to_string(label.DefaultSpacing());
        else if (key == "underlinelinks")
            got = std::to_string(label.UnderlineLinks());
        EXPECT_EQ(got, r.expect) << r.name << " " << r.value.toString().toStdString();
    }
}

TEST(HTMLLabel, WritingStoresAllElevenInOrder) {
    HTMLLabel label;
    label.setAppearance(0);
    label.setBorderStyle(1);
    label.setBackColor(0x00FF00);
    label.setEnableScroll(true);
    label.setDefaultFontName("Courier New");
    label.setDefaultFontSize(9);
    label.setDefaultSpacing(2);
    PropertyBag bag;
    bag.write("enablescroll", false); // stored under another case: replaced
    label.writeProperties(bag);
    std::vector<std::string> stored;
    for (const auto& [name, value] : bag.entries())
        stored.push_back(name + "=" + value.toString().toStdString() + ":" + value.typeName());
    EXPECT_EQ(stored, (std::vector<std::string>{
                          "enablescroll=true:bool",
                          "Appearance=0:short",
                          "BorderStyle=1:short",
                          "BackColor=65280:int",
                          "EnableAnchors=false:bool",
                          "EnableTooltips=false:bool",
                          "DefaultFontName=Courier New:QByteArray",
                          "DefaultFontSize=9:float",
                          "UnderlineLinks=true:bool",
                          "DefaultPadding=4:short",
                          "DefaultSpacing=2:short",
                      }));
    // What was written reads back the same.
    HTMLLabel copy;
    copy.readProperties(bag);
    PropertyBag again;
    copy.writeProperties(again);
    ASSERT_EQ(again.entries().size(), 11u);
    for (const auto& [name, value] : again.entries())
        EXPECT_EQ(bag.read(name, {}), value) << name;
    // A system colour survives as the signed 32-bit value it is stored as.
    label.setBackColor(0x8000000F);
    label.writeProperties(bag);
    EXPECT_EQ(bag.read("BackColor", {}).toInt(), int(0x8000000F));
    copy.readProperties(bag);
    EXPECT_EQ(copy.BackColor(), 0x8000000Fu);
}

// Setters that re-apply the document do so only when there is one; the
// others only store their value.
TEST(HTMLLabel, WhichSettersLoadTheDocumentAgain) {
    Shown s;
    CountingLabel& label = s.label;
    EXPECT_TRUE(label.setDefaultFontName("Times New Roman").ok());
    EXPECT_TRUE(label.setDefaultFontSize(12).ok());
    EXPECT_EQ(label.refreshes, 0); // no document was ever set: nothing loaded
    EXPECT_TRUE(label.DocumentHTML().empty());

    EXPECT_TRUE(label.setDocumentHTML("<p>one<p>two").ok());
    EXPECT_EQ(label.refreshes, 1);
    const std::string loaded = label.DocumentHTML();
    EXPECT_EQ(loaded, "<HTML><BODY><p>one<p>two</BODY></HTML>");
    struct Row {
        const char* what;
        std::function<void()> set;
        int loads;
    };
    const Row rows[] = {
        {"DefaultFontName", [&] { label.setDefaultFontName("Arial"); }, 1},
        {"DefaultFontSize", [&] { label.setDefaultFontSize(11); }, 1},
        {"EnableTooltips", [&] { label.setEnableTooltips(true); }, 0},
        {"EnableScroll", [&] { label.setEnableScroll(true); }, 0},
        {"EnableAnchors", [&] { label.setEnableAnchors(true); }, 0},
        {"UnderlineLinks", [&] { label.setUnderlineLinks(false); }, 0},
        {"DefaultPadding", [&] { label.setDefaultPadding(7); }, 0},
        {"DefaultSpacing", [&] { label.setDefaultSpacing(1); }, 0},
        {"Appearance", [&] { label.setAppearance(0); }, 0},
        {"BorderStyle", [&] { label.setBorderStyle(1); }, 0},
    };
    for (const Row& r : rows) {
        const int before = label.refreshes;
        r.set();
        EXPECT_EQ(label.refreshes - before, r.loads) << r.what;
    }
    EXPECT_EQ(label.DocumentHTML(), loaded); // the stored text, loaded again
    // Anchors switched on after loading take effect at the next loading.
    EXPECT_EQ(label.fields().document.mintLinkCount(), 0);
    label.setDocumentHTML("<a href=x>x</a>");
    EXPECT_EQ(label.fields().document.mintLinkCount(), 1);
}

// A setter given the value the property has changes nothing: the document
// is not loaded again and the page not laid out again.
TEST(HTMLLabel, SettingTheValueAPropertyHasLoadsNothing) {
    Shown s;
    CountingLabel& label = s.label;
    ASSERT_TRUE(label.setDocumentHTML("<p>one<p>two").ok());
    ASSERT_TRUE(label.setDefaultFontName("Courier New").ok());
    ASSERT_TRUE(label.setDefaultFontSize(9).ok());
    const int before = label.refreshes;
    EXPECT_TRUE(label.setDefaultFontName("Courier New").ok());
    EXPECT_TRUE(label.setDefaultFontSize(9).ok());
    EXPECT_EQ(label.refreshes, before);
    // Another value loads as before, and so does a face that differs in
    // letter case only.
    EXPECT_TRUE(label.setDefaultFontSize(9.5f).ok());
    EXPECT_TRUE(label.setDefaultFontName("courier new").ok());
    EXPECT_EQ(label.refreshes, before + 2);
    EXPECT_EQ(label.DefaultFontName(), "courier new");
    EXPECT_FLOAT_EQ(label.DefaultFontSize(), 9.5f);
}

TEST(HTMLLabel, LoadingWhileHiddenDoesNotRefresh) {
    CountingLabel label;
    label.setDocumentHTML("x");
    EXPECT_EQ(label.refreshes, 0);
    EXPECT_EQ(label.fields().document.mintElementCount(), 5);
    QWidget window;
    CountingLabel* child = new CountingLabel(&window);
    child->setDocumentHTML("x"); // a child of a window not shown yet is visible
    EXPECT_EQ(child->refreshes, 1);
    child->hide();
    child->setDocumentHTML("y");
    EXPECT_EQ(child->refreshes, 1);
}

TEST(HTMLLabel, PointerWhileLoading) {
    Shown s;
    s.label.setDocumentHTML("x");
    EXPECT_EQ(s.label.pointerDuringRefresh, Qt::WaitCursor);
    EXPECT_FALSE(s.label.viewport()->testAttribute(Qt::WA_SetCursor)); // back to its own
    // The pointer over links: a 32 x 32 hand pointing at its top-left corner.
    const QCursor hand = s.label.linkPointer();
    EXPECT_EQ(hand.hotSpot(), QPoint(0, 0));
    EXPECT_EQ(hand.bitmap().size(), QSize(32, 32));
    const QImage mask = hand.mask().toImage();
    const QImage ink = hand.bitmap().toImage();
    EXPECT_EQ(mask.pixelIndex(0, 0), 1);         // the finger's tip is opaque
    EXPECT_EQ(mask.pixelIndex(31, 0), 0);        // the corner beside it is not
    EXPECT_NE(ink.pixel(0, 0), ink.pixel(1, 1)); // black outline, white inside
}

TEST(HTMLLabel, BackColorAndThePageColour) {
    Shown s;
    CountingLabel& label = s.label;
    // Without a document the page is cleared in the colour at once.
    label.setBackColor(0x00FF00);
    EXPECT_TRUE(allPixels(pageImage(label), qRgb(0, 255, 0)));
    EXPECT_EQ(label.fields().document.mlngPageColor, 0x00FF00u);
    label.setBackColor(0x8000000F);
    EXPECT_TRUE(allPixels(pageImage(label), rgb(zel::colours::systemColour(15))));
    EXPECT_EQ(label.refreshes, 0);

    // A document whose BODY has a colour of its own keeps it, and nothing is
    // loaded again; the control's own background follows all the same.
    label.setDocumentHTML("<body bgcolor=#FF0000>x");
    ASSERT_EQ(label.refreshes, 1);
    EXPECT_EQ(label.fields().document.mlngPageColor, 0x0000FFu);
    label.setBackColor(0x00FFFF);
    EXPECT_EQ(label.refreshes, 1);
    EXPECT_EQ(label.fields().document.mlngPageColor, 0x0000FFu);
    EXPECT_EQ(label.BackColor(), 0x00FFFFu);
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(255, 255, 0));

    // Without one the page follows and the document is loaded once more.
    label.setDocumentHTML("<body text=red>x");
    ASSERT_EQ(label.refreshes, 2);
    EXPECT_TRUE(label.setBackColor(0xFF00FF).ok());
    EXPECT_EQ(label.refreshes, 3);
    EXPECT_EQ(label.fields().document.mlngPageColor, 0xFF00FFu);
    EXPECT_EQ(label.fields().document.mlngTextColor, 0x0000FFu);
    EXPECT_TRUE(allPixels(pageImage(label), qRgb(255, 0, 255)));
}

TEST(HTMLLabel, DocumentTitle) {
    struct Row {
        const char* html; // nullptr: no document
        const char* title;
    };
    const Row rows[] = {
        {nullptr, "Unknown"},
        {"<html><head><title>Caf&#233; &#60;b&#62;\tx</title></head><body>y</body></html>",
         "Caf\xe9 <b> x"},
        {"<title>A</title><title>B</title>", "A"},
        // An empty TITLE: the record after it is its closing tag.
        {"<html><head><title></title></head><body>y</body></html>", ""},
        {"x<title>", ""},
        {"<p>no title</p>", "Unknown"},
        {"", "Unknown"},
    };
    for (const Row& r : rows) {
        HTMLLabel label;
        if (r.html)
            label.setDocumentHTML(r.html);
        LabelStatus status;
        EXPECT_EQ(label.DocumentTitle(&status), r.title) << (r.html ? r.html : "(none)");
        EXPECT_TRUE(status.ok());
    }
}

// What belongs in a head is never drawn, with or without the head's tags,
// and a head ends where HTML ends it; a head inside the body and a second
// body draw nothing and leave the text's line as it was. Each form shows
// exactly what its twin shows.
TEST(HTMLLabel, HeadsAndBodiesShowAsTheirTwins) {
    expectTwins({
        {"<html><title>Title here</title>after title</html>",
         "<html><head><title>Title here</title></head><body>after title</body></html>"},
        {"<html><head><title>T</title>after head</html>",
         "<html><head><title>T</title></head><body>after head</body></html>"},
        {"<html><head><meta name=a><link rel=b><base href=c><title>T</title><script>s</script>"
         "<style>t</style><!-- c -->after head</html>",
         "<html><head><title>T</title></head><body>after head</body></html>"},
        {"<html>before <title>T</title>after</html>", "<html><body>before after</body></html>"},
        {"<html><body>a <head>x</head>b</body>", "a b"},
        {"<html><body>one</body><body>two</body>", "one two"},
        // Across what is not drawn a word goes on, or breaks, as the text
        // around it says; a body's tags break it.
        {"<html><body>one<title>T</title>two</body>", "one<span>two"},
        {"<html><body>a <head><title>T</title>b</body>", "a b"},
        {"<html><body>one</body><body><b>two</b></body>", "one <b>two</b>"},
        // Text or a tag of the body that ends the head begins the body there;
        // a BODY after it continues that body. Before a BODY that only head
        // content, end tags and the document's own tags precede, nothing.
        {"<head><title>T</title>after head<body>x</body>", "after head x"},
        {"<html><head><title>T</title></head>after <b>head</b><body>x</body></html>",
         "after <b>head</b> x"},
        {"<html><head><title>T</title><b>bold</b> after<body bgcolor=yellow>x</body></html>",
         "<body bgcolor=yellow><b>bold</b> after x</body>"},
        {"<html>loose <p>text<body>x</body></html>", "loose <p>text x"},
        {"<!doctype html><html><!-- c --><head><title>T</title></head><meta name=a></i>"
         "<body>x</body></html>",
         "x"},
    });
}

// Nothing is drawn over text drawn before it on the same line: a comment and
// a STYLE or SCRIPT section are passed over as if not written; what follows
// CENTER or FORM, or the end of one, starts a line of its own; any other tag
// that ends the text where the pen stands (the end of a nested list, a
// heading in a cell, a table section outside a table) leaves the text after
// it to the next line, as a line break would.
TEST(HTMLLabel, NothingIsDrawnOverEarlierText) {
    expectTwins({
        {"zz a <!-- c --> b", "zz a b"},
        {"zz a<!-- c -->b", "zz ab"},
        {"zz a <style>p {}</style> b", "zz a b"},
        {"zz a <script>s</script> b", "zz a b"},
        {"zz a <style><p>x</p></style>b", "zz a b"},
        {"<center>zz a</center><script>s</script><style>t</style><b>b</b>",
         "<center>zz a<br></center><b>b</b>"},
        {"zz a<center>b</center>c", "zz a<br><center>b<br></center>c"},
        {"zz a<center><p>b</p></center>c", "zz a<p align=center>b</p>c"},
        {"zz a<form>b</form>c", "zz a<br>b<br>c"},
        {"zz a <style>x</form>b", "zz a<br>b"},
        {"zz a<center><img></center>b", "zz a<br><center><img><br></center>b"},
        {"<ul><li>zz a<ul><li>b</ul>c</ul>", "<ul><li>zz a<ul><li>b</ul><br>c</ul>"},
        {"<table><tr><td>zz a<h1>b</h1></td></tr></table>",
         "<table><tr><td>zz a<br><h1>b</h1></td></tr></table>"},
        {"zz a<thead>b", "zz a<br>b"},
        {"zz a b c<img>d", "zz a b c<img><br>d"},
    });
}

// A value a property refuses, or a default size the page cannot take, comes
// back as a status (380, invalid property value); nothing throws.
TEST(HTMLLabel, StatusesInPlaceOfErrors) {
    Shown s;
    CountingLabel& label = s.label;
    EXPECT_EQ(label.setAppearance(2).number, 380);
    EXPECT_EQ(label.setBorderStyle(-1).number, 380);
    EXPECT_EQ(label.Appearance(), 1);
    EXPECT_EQ(label.BorderStyle(), 0);
    label.setDocumentHTML("<title>T</title>x");
    // A default size the page refuses is reported; the document still loads.
    const LabelStatus status = label.setDefaultFontSize(0.2f);
    EXPECT_EQ(status.number, 380);
    EXPECT_EQ(label.DocumentTitle(), "T");
    EXPECT_EQ(label.refreshes, 2);
    EXPECT_FLOAT_EQ(label.DefaultFontSize(), 0.2f);
}

// Loading resets the page's drawing font, before anything is laid out.
TEST(HTMLLabel, LoadingResetsTheDrawingFont) {
    auto recording = std::make_unique<test::RecordingSurface>();
    test::RecordingSurface& page = *recording;
    HTMLLabel label(std::move(recording));
    label.setDefaultFontName("Verdana");
    page.setFontBold(true);
    page.clearCalls();
    label.setDocumentHTML("<body text=red>x");
    EXPECT_EQ(page.calls(),
              (std::vector<std::string>{"fontName Verdana", "fontSize 10", "bold 0", "italic 0",
                                        "underline 0", "foreColor #000000"}));
    EXPECT_EQ(label.fields().document.mlngTextColor, 0x0000FFu);
}

TEST(HTMLLabel, FrameFollowsAppearanceAndBorderStyle) {
    struct Row {
        int16_t appearance, border;
        int frameWidth;
    };
    const Row rows[] = {{1, 1, 2}, {0, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const Row& r : rows) {
        HTMLLabel label;
        label.resize(50, 40);
        label.show();
        label.setAppearance(r.appearance);
        label.setBorderStyle(r.border);
        EXPECT_EQ(label.frameWidth(), r.frameWidth) << r.appearance << r.border;
        // The child controls live inside the frame (their arrangement is
        // the viewport tests').
        EXPECT_EQ(label.viewport()->parentWidget()->geometry(), label.contentsRect());
        PropertyBag bag;
        label.writeProperties(bag);
        EXPECT_EQ(bag.read("Appearance", {}).toInt(), r.appearance);
        EXPECT_EQ(bag.read("BorderStyle", {}).toInt(), r.border);
    }
}

TEST(HTMLLabel, ParserRoutinesAreOpen) {
    HTMLLabel label;
    EXPECT_EQ(label.mstrTagID("<font size=2>"), "FONT");
    EXPECT_EQ(label.mintExtractTagAttributes("<img src='a b' alt=\"c\" width=5>"), 3);
    EXPECT_EQ(label.fields().document.mstrAttrs.mstrAttrValues[0], "a b");
    label.mBuildHierarchy(); // no document: nothing to do, nothing fails
}

} // namespace
} // namespace zel::html
