// The Windows printer model on Qt: one drawing target that the print
// renderers draw on, whether the pages go to a printer, a PDF file or images.
//
// It keeps the model the renderers were written for: a scale unit (twips,
// points, pixels, inches, millimetres, centimetres), a current position
// (CurrentX, CurrentY) measured from the top-left corner of the printable
// area, a font object, text placed by its top-left corner, lines, boxes,
// arcs, pictures, pages, Windows paper-size codes and the unprintable
// offsets of the paper. The document begins by itself at the first drawing
// and ends with endDoc(); killDoc() throws it away. A new page starts when
// something is drawn on it, or when a further new page leaves it blank
// between others: a document ended straight after a new page has no empty
// page at its end.
//
// Device units are the target's own dots (dpiX/dpiY): a printer's
// resolution, the resolution given to a PDF, or an image's dots per inch.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;
class QPainter;
class QPaintDevice;

namespace zel::draw {

// The printer object's scale units (the Windows ScaleMode numbers).
enum class ScaleMode {
    Twips = 1,
    Points = 2,
    Pixels = 3,
    Inches = 5,
    Millimetres = 6,
    Centimetres = 7
};

// Orientation codes of the printer object.
constexpr int kPortrait = 1;
constexpr int kLandscape = 2;

// A font as the printer object and GDI describe it. size is in points and is
// what text measuring uses. cellHeight and cellWidth, in device dots, are the
// GDI height and width that text drawn with textOut() gets: a positive height
// is the character cell (ascent plus descent), a negative one the em size, 0
// takes the point size; a positive width is the character cell every glyph is
// fitted into, 0 keeps the face's own widths.
struct FontSpec {
    QString name = QStringLiteral("Courier New");
    double size = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeThru = false;
    int cellHeight = 0;
    int cellWidth = 0;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The installed family that stands for a face name the host uses ("MS
// LineDraw" is drawn with DejaVu Sans Mono, "Arial" with Liberation Sans),
// as the one face resolver gives it (FaceResolver.h).
QString substituteFace(const QString& face);

// True for the line-drawing face, whose bytes 176-223 are the CP437 shades,
// line and block characters (the rest Windows-1252, as in the other faces).
bool isLineDrawFace(const QString& face);

// Windows paper-size code to page size; an unknown code gives an invalid size.
// The sizes are the ones the form documents give for the codes (where Qt's
// paper of the same name differs, the code keeps its own size).
QPageSize pageSizeForPaperCode(int code);
// The same size in inches, exact as defined (A4: 210/25.4 x 297/25.4);
// an invalid size for an unknown code.
QSizeF paperInchesForCode(int code);

// The paper-size code of a paper given by its width and height.
constexpr int kUserPaper = 256;

// The settings a target is made with. unprintable stands for the margins a
// real printer cannot reach (in millimetres); PDFs and images have none unless
// a test gives them.
struct TargetSetup {
    int dpi = 600;
    int paperCode = 1;
    // A paper of its own size in inches (code kUserPaper), when valid.
    QSizeF paperInches;
    int orientation = kPortrait;
    QMarginsF unprintableMm;
    QString title = QStringLiteral("Corvane");
};

class DrawTarget {
public:
    virtual ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // A PDF file written at endDoc().
    static std::unique_ptr<DrawTarget> pdf(const QString& path, const TargetSetup& setup = {});
    // The same through a file object of the caller's (not yet open), whose
    // name is the PDF's path.
    static std::unique_ptr<DrawTarget> pdf(std::unique_ptr<QFile> file,
                                           const TargetSetup& setup = {});
    // A printer by name, or the default printer when the name is empty. Null
    // when no such printer exists. With outputPdf set the printer writes that
    // PDF file instead of printing (for tests and print-to-file). It asks
    // the print service (the printer, its paper and margins) on the calling
    // thread, unbounded: never on the user-interface thread. The program's
    // forms ask the print worker for the printer and draw on a PDF.
    static std::unique_ptr<DrawTarget> printer(const QString& printerName,
                                               const QString& outputPdf = {});
    // Pages kept as images in memory (previews and tests).
    static std::unique_ptr<DrawTarget> images(const TargetSetup& setup = {});

    // ---- device and paper ----
    double dpiX() const { return dpiX_; }
    double dpiY() const { return dpiY_; }
    // The printable area's corner from the paper's corner, in device dots
    // (PHYSICALOFFSETX/Y).
    double physicalOffsetX() const;
    double physicalOffsetY() const;
    // Paper and printable area in the current orientation, in millimetres.
    QSizeF paperSizeMm() const;
    QSizeF printableSizeMm() const;

    // A known paper-size code; any other code leaves the paper.
    void setPaperSize(int code);
    // A paper of its own size in inches; the code becomes kUserPaper. Sizes
    // that are not positive leave the paper.
    void setPaperSizeInches(QSizeF inches);
    int paperSize() const { return paperCode_; }
    void setPaperBin(int bin) { paperBin_ = bin; }
    int paperBin() const { return paperBin_; }
    void setOrientation(int orientation);
    int orientation() const { return orientation_; }
    void setCopies(int copies);
    int copies() const { return copies_; }

    // ---- scale and position ----
    void setScaleMode(ScaleMode mode) { scale_ = mode; }
    ScaleMode scaleMode() const { return scale_; }
    double unitsPerInch(ScaleMode mode, bool vertical = false) const;
    double toDotsX(double v) const;
    double toDotsY(double v) const;
    double fromDotsX(double dots) const;
    double fromDotsY(double dots) const;
    // A length from one scale unit to another (the printer object's conversion).
    double convert(double v, ScaleMode from, ScaleMode to) const;
    // The paper in the current scale unit (the printer object's Width and
    // Height).
    double paperWidth() const;
    double paperHeight() const;
    // The printable area in the current scale unit (ScaleWidth, ScaleHeight).
    double scaleWidth() const;
    double scaleHeight() const;

    double currentX() const { return x_; }
    double currentY() const { return y_; }
    void setCurrentX(double x) { x_ = x; }
    void setCurrentY(double y) { y_ = y; }

    // ---- the font object and text measuring ----
    FontSpec& font() { return font_; }
    const FontSpec& font() const { return font_; }
    int fontCount() const;
    QString fontName(int index) const;
    // Width of the widest line and height of all lines of a text, in the
    // current scale unit, with the font object at its point size. CR, or CR
    // LF, separates lines.
    double textWidth(const QString& text) const;
    double textHeight(const QString& text) const;

    // ---- drawing state ----
    void setDrawWidth(int width) { drawWidth_ = width; }
    int drawWidth() const { return drawWidth_; }
    void setDrawStyle(int style) { drawStyle_ = style; }
    int drawStyle() const { return drawStyle_; }
    void setForeColor(QColor c) { foreColor_ = c; }
    QColor foreColor() const { return foreColor_; }
    void setFontTransparent(bool t) { fontTransparent_ = t; }
    bool fontTransparent() const { return fontTransparent_; }
    void setBackColor(QColor c) { backColor_ = c; }

    // ---- drawing, all in the current scale unit from the printable corner ----
    // Text with its top-left corner at the current position, in the font
    // object; afterwards the position is below the text at x (newLine) or at
    // the end of the text on the same line.
    void printText(const QString& text, bool newLine);
    // GDI's text output: the text with its top-left corner at (x, y) in device
    // dots, in the given font; the current position does not move. With a
    // cell width every character takes one cell and its glyph is fitted into it.
    void textOut(double xDots, double yDots, const QString& text, const FontSpec& font);
    // The ascent of a font as textOut() draws it, in device dots: the
    // distance from a text's top to its baseline.
    double ascentDots(const FontSpec& font) const;
    void line(double x1, double y1, double x2, double y2, QColor color = Qt::black);
    // A rectangle between two corners, outlined or filled (and outlined).
    void box(double x1, double y1, double x2, double y2, bool filled, QColor color = Qt::black);
    // An arc of a circle, angles in degrees counter-clockwise from 3 o'clock;
    // a span of 360 draws the whole circle.
    void arc(double cx, double cy, double radius, double startDeg, double spanDeg,
             QColor color = Qt::black);
    // A picture at (x, y); a width or height of 0 or less keeps the picture's
    // own size in that direction (its own size at its dots per inch).
    void paintPicture(const QImage& picture, double x, double y, double width, double height);

    // ---- pages and document ----
    // Ends the page; the next one starts when something is drawn on it.
    void newPage();
    // The number of the page being drawn, the one asked for last included.
    int page() const { return page_; }
    // Ends the document and hands it on (prints, writes the PDF). False when
    // the device failed; error() says why.
    bool endDoc();
    // Throws the document away: nothing is printed and no PDF is left.
    void killDoc();
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

    // The pages of an image target (empty for other targets).
    const std::vector<QImage>& pageImages() const { return images_; }

protected:
    enum class Kind { Pdf, Printer, Images };
    DrawTarget(Kind kind, const TargetSetup& setup);

private:
    struct Devices;

    // The painter for one drawing step; pending cell text is drawn first so
    // that everything lands in the order it was asked for.
    QPainter* painter();
    QPainter* beganPainter();
    struct PendingRun;
    void flushRun();
    bool beginDocument();
    // Starts the page that waits to be drawn on, if one does.
    void startWaitingPage();
    QPageLayout layout() const;
    QPageSize currentPageSize() const;
    // Paper and printable sizes and margins of the current layout, kept
    // until the paper, orientation or margins change.
    struct Geometry {
        int code = -1;
        QSizeF userInches;
        int orientation = 0;
        QMarginsF margins;
        QSizeF paper, printable;
        QMarginsF marginsMm;
    };
    const Geometry& geometry() const;
    void applyLayoutToDevice();
    QFont qfontFor(const FontSpec& fontSpec, double emDots) const;
    // The font and measures of the last font drawn or measured: text comes
    // character by character in one font, so building it once matters.
    struct FontCache;
    const FontCache& cached(const FontSpec& fontSpec) const;
    double emDotsFor(const FontSpec& fontSpec) const;
    QPen pen(QColor color) const;
    void startImagePage();

    Kind kind_;
    std::unique_ptr<Devices> dev_;
    QString outputPath_;
    QString error_;
    double dpiX_ = 600;
    double dpiY_ = 600;
    int paperCode_ = 1;
    QSizeF userPaperInches_;
    int paperBin_ = 0;
    int orientation_ = kPortrait;
    int copies_ = 1;
    QMarginsF unprintableMm_;
    ScaleMode scale_ = ScaleMode::Twips;
    double x_ = 0;
    double y_ = 0;
    FontSpec font_;
    int drawWidth_ = 1;
    int drawStyle_ = 0;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    bool fontTransparent_ = true;
    bool begun_ = false;
    bool ended_ = false;
    int page_ = 0;
    // A new page was asked for and nothing drawn on it yet.
    bool pageWaiting_ = false;
    std::vector<QImage> images_;
    std::unique_ptr<QPainter> painter_;
    mutable std::unique_ptr<FontCache> fontCache_;
    mutable Geometry geometry_;
    std::unique_ptr<PendingRun> run_;
    QFont painterFont_;
    bool painterFontSet_ = false;
};

} // namespace zel::draw
