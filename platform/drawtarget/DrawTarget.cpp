/*
 * Draws one document on a PDF file, a printer or a series of page images, in the caller's scale
 * units, and turns the program's paper codes into Qt page sizes. Each of the three factories fixes
 * the target's Kind and its device. Paper, orientation and margins go to that device through
 * applyLayoutToDevice whenever they change. Drawing begins the document on first use, and a page
 * asked for by newPage is only started once something is drawn on it. Characters in fixed cells
 * are gathered into a pending glyph run, which is drawn before any other drawing, and is also
 * drawn or dropped when the document ends. After endDoc or killDoc, drawing does nothing.
 */
#include "platform/drawtarget/DrawTarget.h"

#include "platform/faces/FaceResolver.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace zel::draw {

namespace {

// Used both ways: to turn paper and margin millimetres into inches, and as the units per inch of
// the Millimetres scale.
constexpr double kMmPerInch = 25.4;

// Splits a text into its lines: CR separates lines, a LF right after a CR
// belongs to the separator.
QStringList splitLines(const QString& text) {
    QStringList lines;
    QString cur;
    for (int i = 0; i < text.size(); ++i) {
        // Only CR separates lines, so a lone LF stays inside its line; "a\r\nb\rc" gives "a", "b"
        // and "c".
        if (text[i] == QChar('\r')) {
            lines << cur;
            cur.clear();
            if (i + 1 < text.size() && text[i + 1] == QChar('\n'))
                ++i;
        } else {
            cur += text[i];
        }
    }
    // The text after the last CR is always added, so an empty text gives one empty line and a
    // trailing CR gives an empty last line.
    lines << cur;
    return lines;
}

// Draw styles 1 to 5 give dashed, dotted, dash-dot, dash-dot-dot and invisible pens; 0 and any
// other value draw solid.
Qt::PenStyle penStyleFor(int drawStyle) {
    switch (drawStyle) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case 5:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

} // namespace

// Only the family of the resolver's answer is kept.
QString substituteFace(const QString& face) {
    return zel::faces::resolveFace(face).family;
}

// Surrounding blanks and letter case do not matter to the comparison.
bool isLineDrawFace(const QString& face) {
    return face.trimmed().compare(QLatin1String("MS LineDraw"), Qt::CaseInsensitive) == 0;
}

QPageSize pageSizeForPaperCode(int code) {
    // The Windows paper-size codes that name a size Qt knows.
    switch (code) {
    case 1:
    case 2:
        return QPageSize(QPageSize::Letter);
    case 3:
        return QPageSize(QPageSize::Tabloid);
    case 4:
        return QPageSize(QPageSize::Ledger);
    case 5:
        return QPageSize(QPageSize::Legal);
    case 6:
        // Sizes that Qt lacks, or gives differently, are built as ExactMatch custom sizes so that
        // Qt does not snap them to a nearby standard size.
        return QPageSize(QSizeF(5.5, 8.5), QPageSize::Inch, QStringLiteral("Statement"),
                         QPageSize::ExactMatch);
    case 7: // Qt's Executive is 7.5 x 10 inches
        return QPageSize(QSizeF(7.5, 10.5), QPageSize::Inch, QStringLiteral("Executive"),
                         QPageSize::ExactMatch);
    case 8:
        return QPageSize(QPageSize::A3);
    case 9:
    case 10:
        return QPageSize(QPageSize::A4);
    case 11:
        return QPageSize(QPageSize::A5);
    case 12: // Qt's B4 is 250 x 353 mm
        return QPageSize(QSizeF(250, 354), QPageSize::Millimeter, QStringLiteral("B4"),
                         QPageSize::ExactMatch);
    case 13: // Qt's B5 is 176 x 250 mm
        return QPageSize(QSizeF(182, 257), QPageSize::Millimeter, QStringLiteral("B5"),
                         QPageSize::ExactMatch);
    case 14: // Qt's Folio is 210 x 330 mm
        return QPageSize(QSizeF(8.5, 13), QPageSize::Inch, QStringLiteral("Folio"),
                         QPageSize::ExactMatch);
    case 15:
        return QPageSize(QSizeF(215, 275), QPageSize::Millimeter, QStringLiteral("Quarto"),
                         QPageSize::ExactMatch);
    case 16:
        return QPageSize(QSizeF(10, 14), QPageSize::Inch, QStringLiteral("10x14"),
                         QPageSize::ExactMatch);
    case 17:
        return QPageSize(QSizeF(11, 17), QPageSize::Inch, QStringLiteral("11x17"),
                         QPageSize::ExactMatch);
    case 18:
        return QPageSize(QPageSize::Letter);
    case 19:
        return QPageSize(QPageSize::Envelope9);
    case 20:
        return QPageSize(QPageSize::Comm10E);
    case 21:
        return QPageSize(QPageSize::Envelope11);
    case 22:
        // Qt's #12 envelope is 4.75 inches wide.
        return QPageSize(QSizeF(4.5, 11), QPageSize::Inch, QStringLiteral("Envelope #12"),
                         QPageSize::ExactMatch);
    case 23:
        return QPageSize(QPageSize::Envelope14);
    case 24:
        return QPageSize(QSizeF(17, 22), QPageSize::Inch, QStringLiteral("C sheet"),
                         QPageSize::ExactMatch);
    case 25:
        return QPageSize(QSizeF(22, 34), QPageSize::Inch, QStringLiteral("D sheet"),
                         QPageSize::ExactMatch);
    case 26:
        return QPageSize(QSizeF(34, 44), QPageSize::Inch, QStringLiteral("E sheet"),
                         QPageSize::ExactMatch);
    case 27:
        return QPageSize(QPageSize::EnvelopeDL);
    case 28:
        return QPageSize(QPageSize::EnvelopeC5);
    case 29:
        return QPageSize(QPageSize::EnvelopeC3);
    case 30:
        return QPageSize(QPageSize::EnvelopeC4);
    case 31:
        return QPageSize(QPageSize::EnvelopeC6);
    case 32:
        return QPageSize(QPageSize::EnvelopeC65);
    case 33:
        return QPageSize(QPageSize::EnvelopeB4);
    case 34:
        return QPageSize(QPageSize::EnvelopeB5);
    case 35:
        return QPageSize(QPageSize::EnvelopeB6);
    case 36:
        return QPageSize(QPageSize::EnvelopeItalian);
    case 37:
        return QPageSize(QPageSize::EnvelopeMonarch);
    case 38:
        return QPageSize(QPageSize::EnvelopePersonal);
    case 39: // Qt's US fanfold is 14.875 x 11 inches
        return QPageSize(QSizeF(17.875, 11), QPageSize::Inch, QStringLiteral("US Std Fanfold"),
                         QPageSize::ExactMatch);
    case 40:
        return QPageSize(QPageSize::FanFoldGerman);
    case 41:
        return QPageSize(QPageSize::FanFoldGermanLegal);
    // Any other code gives an invalid QPageSize, and callers use isValid to refuse that code.
    default:
        return QPageSize();
    }
}

QSizeF paperInchesForCode(int code) {
    const QPageSize size = pageSizeForPaperCode(code);
    if (!size.isValid())
        return {};
    const QSizeF d = size.definitionSize();
    switch (size.definitionUnits()) {
    case QPageSize::Millimeter:
        // Millimetre sizes are divided by 25.4: the 182 x 257 mm of code 13 gives about 7.17 x
        // 10.12 inches.
        return d / kMmPerInch;
    case QPageSize::Inch:
        // Qt keeps two decimals of inches (#10 is "4.12"); every paper in
        // inches here is whole points (eighths of an inch), which are exact.
        return QSizeF(size.sizePoints()) / 72.0;
    default:
        // Any other definition unit is left to Qt's own conversion.
        return size.size(QPageSize::Inch);
    }
}

// Metrics and glyph lookups for one FontSpec at a time. cached() keeps only the last spec asked
// for, and textOut fills the per-character advances and glyph indexes as it meets new characters.
struct DrawTarget::FontCache {
    FontSpec fontSpec;
    QFont font;
    QRawFont raw;
    QHash<QChar, quint32> glyphs;
    double ascent = 0;
    double height = 0;
    double average = 0;
    QHash<QChar, double> advances;
};

// Characters drawn cell by cell along one baseline in one font and colour:
// drawn together as one glyph run, each glyph at its own cell.
struct DrawTarget::PendingRun {
    FontSpec fontSpec;
    QRawFont raw;
    QColor colour;
    double baseline = 0;
    double x0 = 0;
    double sx = 1;
    double lastX = 0;
    QList<quint32> glyphs;
    QList<QPointF> positions;
};

// The factories set at most one of pdf and printer. device() falls back to the measuring image, so
// image targets take their font metrics at the image's dpi.
struct DrawTarget::Devices {
    // A PDF is written through a file of our own, so that a failed write
    // (a full disk) is seen when the document ends.
    std::unique_ptr<QFile> file;
    std::unique_ptr<QPdfWriter> pdf;
    std::unique_ptr<QPrinter> printer;
    QImage measure; // gives image targets a paint device for font metrics
    QPaintDevice* device() {
        if (pdf)
            return pdf.get();
        if (printer)
            return printer.get();
        return &measure;
    }
};

DrawTarget::DrawTarget(Kind kind, const TargetSetup& setup)
    : kind_(kind), dev_(std::make_unique<Devices>()), dpiX_(setup.dpi), dpiY_(setup.dpi),
      paperCode_(setup.paperCode), orientation_(setup.orientation),
      unprintableMm_(setup.unprintableMm) {
    // A positive paper size in inches wins over the code and marks the paper as user-defined.
    // Otherwise an unknown code falls back to 1, which pageSizeForPaperCode maps to Letter.
    if (setup.paperInches.width() > 0 && setup.paperInches.height() > 0) {
        paperCode_ = kUserPaper;
        userPaperInches_ = setup.paperInches;
    } else if (!pageSizeForPaperCode(paperCode_).isValid()) {
        paperCode_ = 1;
    }
    // The font starts at 10 points; emDotsFor uses this size when the spec has no cell height.
    font_.size = 10.0;
}

DrawTarget::~DrawTarget() {
    // Characters still pending are drawn while the painter may still be active; after endDoc they
    // are simply dropped.
    flushRun();
    if (painter_ && painter_->isActive())
        painter_->end();
}

std::unique_ptr<DrawTarget> DrawTarget::pdf(const QString& path, const TargetSetup& setup) {
    // The file is not opened here; beginDocument opens it.
    return pdf(std::make_unique<QFile>(path), setup);
}

std::unique_ptr<DrawTarget> DrawTarget::pdf(std::unique_ptr<QFile> file, const TargetSetup& setup) {
    std::unique_ptr<DrawTarget> t(new DrawTarget(Kind::Pdf, setup));
    t->outputPath_ = file->fileName();
    t->dev_->file = std::move(file);
    t->dev_->pdf = std::make_unique<QPdfWriter>(t->dev_->file.get());
    t->dev_->pdf->setResolution(setup.dpi);
    t->dev_->pdf->setCreator(QStringLiteral("Corvane"));
    t->dev_->pdf->setTitle(setup.title);
    // The setup's paper, orientation and margins go to the writer now, before any page is begun.
    t->applyLayoutToDevice();
    return t;
}

std::unique_ptr<DrawTarget> DrawTarget::printer(const QString& printerName,
                                                const QString& outputPdf) {
    QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo::defaultPrinter()
                                              : QPrinterInfo::printerInfo(printerName);
    // With no printer by that name and no PDF to write instead, there is no target.
    if (info.isNull() && outputPdf.isEmpty())
        return nullptr;
    TargetSetup setup;
    std::unique_ptr<DrawTarget> t(new DrawTarget(Kind::Printer, setup));
    // With an output PDF but no printer, a plain high-resolution QPrinter writes the PDF.
    t->dev_->printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                     : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!outputPdf.isEmpty()) {
        t->dev_->printer->setOutputFormat(QPrinter::PdfFormat);
        t->dev_->printer->setOutputFileName(outputPdf);
        t->outputPath_ = outputPdf;
    }
    // Scale conversions use the printer's own resolution, not the dpi of the default setup.
    t->dpiX_ = t->dev_->printer->resolution();
    t->dpiY_ = t->dev_->printer->resolution();
    t->dev_->printer->setDocName(setup.title);
    t->applyLayoutToDevice();
    return t;
}

std::unique_ptr<DrawTarget> DrawTarget::images(const TargetSetup& setup) {
    std::unique_ptr<DrawTarget> t(new DrawTarget(Kind::Images, setup));
    t->dev_->measure = QImage(1, 1, QImage::Format_RGB32);
    // Dots per metre is dpi divided by 0.0254: 300 dpi gives 11811.
    const int dpm = int(std::lround(setup.dpi / 0.0254));
    t->dev_->measure.setDotsPerMeterX(dpm);
    t->dev_->measure.setDotsPerMeterY(dpm);
    return t;
}

// ---- paper ----

QPageSize DrawTarget::currentPageSize() const {
    // A user paper is an exact size in inches, so it is never matched to a nearby standard size.
    if (paperCode_ == kUserPaper)
        return QPageSize(userPaperInches_, QPageSize::Inch, QString(), QPageSize::ExactMatch);
    return pageSizeForPaperCode(paperCode_);
}

QPageLayout DrawTarget::layout() const {
    QPageSize size = currentPageSize();
    // An invalid size falls back to Letter, so the layout always has a real page.
    if (!size.isValid())
        size = QPageSize(QPageSize::Letter);
    return QPageLayout(size,
                       orientation_ == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       unprintableMm_, QPageLayout::Millimeter);
}

void DrawTarget::applyLayoutToDevice() {
    if (dev_->pdf) {
        // A PDF takes the stored unprintable margins as they are.
        dev_->pdf->setPageLayout(layout());
    } else if (dev_->printer) {
        // A printer reports its own unprintable margins for each paper.
        QPageLayout pl = dev_->printer->pageLayout();
        pl.setOrientation(orientation_ == kLandscape ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
        QPageSize size = currentPageSize();
        if (size.isValid())
            pl.setPageSize(size, pl.minimumMargins());
        // The margins are set to the printer's minimum and then read back into unprintableMm_, so
        // geometry() and the physical offsets follow what the printer reports.
        pl.setMargins(pl.minimumMargins());
        dev_->printer->setPageLayout(pl);
        unprintableMm_ = dev_->printer->pageLayout().margins(QPageLayout::Millimeter);
    }
}

void DrawTarget::setPaperSize(int code) {
    if (!pageSizeForPaperCode(code).isValid())
        return; // an unknown code leaves the paper as it is
    paperCode_ = code;
    applyLayoutToDevice();
}

void DrawTarget::setPaperSizeInches(QSizeF inches) {
    // A zero or negative side is ignored, and so is a NaN, which fails both tests.
    if (!(inches.width() > 0 && inches.height() > 0))
        return;
    paperCode_ = kUserPaper;
    userPaperInches_ = inches;
    applyLayoutToDevice();
}

void DrawTarget::setOrientation(int orientation) {
    // Any value other than kLandscape means portrait.
    orientation_ = orientation == kLandscape ? kLandscape : kPortrait;
    applyLayoutToDevice();
}

void DrawTarget::setCopies(int copies) {
    // There is always at least one copy. Only a printer device takes the count; PDF and image
    // targets just keep it in copies_.
    copies_ = std::max(1, copies);
    if (dev_->printer)
        dev_->printer->setCopyCount(copies_);
}

const DrawTarget::Geometry& DrawTarget::geometry() const {
    Geometry& g = geometry_;
    // The result is kept in the mutable geometry_ and rebuilt only when the paper code, user size,
    // orientation or margins differ from the ones it was built from.
    if (g.code != paperCode_ || g.userInches != userPaperInches_ || g.orientation != orientation_ ||
        g.margins != unprintableMm_) {
        const QPageLayout l = layout();
        g.code = paperCode_;
        g.userInches = userPaperInches_;
        g.orientation = orientation_;
        g.margins = unprintableMm_;
        g.paper = l.fullRect(QPageLayout::Millimeter).size();
        g.printable = l.paintRect(QPageLayout::Millimeter).size();
        g.marginsMm = l.margins(QPageLayout::Millimeter);
    }
    return g;
}

QSizeF DrawTarget::paperSizeMm() const {
    return geometry().paper;
}

QSizeF DrawTarget::printableSizeMm() const {
    return geometry().printable;
}

double DrawTarget::physicalOffsetX() const {
    // This is the left margin in device dots: 6.35 mm at 300 dpi is 75 dots.
    return geometry().marginsMm.left() / kMmPerInch * dpiX_;
}

double DrawTarget::physicalOffsetY() const {
    return geometry().marginsMm.top() / kMmPerInch * dpiY_;
}

// ---- scale ----

double DrawTarget::unitsPerInch(ScaleMode mode, bool vertical) const {
    // Every mode has a fixed number of units per inch except Pixels, which uses the device dpi of
    // the axis, so a pixel on a 600 dpi printer is 1/600 inch.
    switch (mode) {
    case ScaleMode::Twips:
        return 1440.0;
    case ScaleMode::Points:
        return 72.0;
    case ScaleMode::Pixels:
        return vertical ? dpiY_ : dpiX_;
    case ScaleMode::Inches:
        return 1.0;
    case ScaleMode::Millimetres:
        return kMmPerInch;
    case ScaleMode::Centimetres:
        return 2.54;
    }
    // Only reached with a value outside the enum, which is then treated as twips.
    return 1440.0;
}

double DrawTarget::toDotsX(double v) const {
    // Scale units become device dots: in twips at 300 dpi, 1440 units give 300 dots.
    return v * dpiX_ / unitsPerInch(scale_, false);
}
double DrawTarget::toDotsY(double v) const {
    return v * dpiY_ / unitsPerInch(scale_, true);
}
double DrawTarget::fromDotsX(double d) const {
    return d * unitsPerInch(scale_, false) / dpiX_;
}
double DrawTarget::fromDotsY(double d) const {
    return d * unitsPerInch(scale_, true) / dpiY_;
}

double DrawTarget::convert(double v, ScaleMode from, ScaleMode to) const {
    // Converts by the ratio of units per inch: 1 inch in Points is 1 * 72 / 1 = 72.
    return v * unitsPerInch(to) / unitsPerInch(from);
}

double DrawTarget::paperWidth() const {
    // The whole paper in scale units: Letter's 215.9 mm width in twips is 8.5 * 1440 = 12240.
    return paperSizeMm().width() / kMmPerInch * unitsPerInch(scale_, false);
}

double DrawTarget::paperHeight() const {
    return paperSizeMm().height() / kMmPerInch * unitsPerInch(scale_, true);
}

double DrawTarget::scaleWidth() const {
    // The printable part, that is the paper less its unprintable margins, in scale units.
    return printableSizeMm().width() / kMmPerInch * unitsPerInch(scale_, false);
}

double DrawTarget::scaleHeight() const {
    return printableSizeMm().height() / kMmPerInch * unitsPerInch(scale_, true);
}

// ---- fonts ----

int DrawTarget::fontCount() const {
    return int(QFontDatabase::families().size());
}

QString DrawTarget::fontName(int index) const {
    const QStringList families = QFontDatabase::families();
    // An index outside the family list gives an empty name.
    return index >= 0 && index < families.size() ? families[index] : QString();
}

QFont DrawTarget::qfontFor(const FontSpec& fontSpec, double emDots) const {
    // The face's stand-in, in its own weight (a bold face stays bold).
    QFont f = zel::faces::fontForFace(fontSpec.name);
    f.setStyleHint(f.styleHint(), QFont::PreferOutline);
    // The em in dots becomes points: a 100-dot em at 600 dpi is 12 points. The 0.1 floor keeps Qt
    // from getting a zero size.
    f.setPointSizeF(std::max(0.1, emDots * 72.0 / dpiY_));
    f.setBold(fontSpec.bold || f.bold());
    f.setItalic(fontSpec.italic);
    f.setUnderline(fontSpec.underline);
    f.setStrikeOut(fontSpec.strikeThru);
    f.setKerning(false);
    return f;
}

double DrawTarget::emDotsFor(const FontSpec& fontSpec) const {
    // A negative cell height is taken as the em itself, in dots.
    if (fontSpec.cellHeight < 0)
        return -fontSpec.cellHeight;
    if (fontSpec.cellHeight > 0) {
        // A positive height is the whole cell: find the em that gives it.
        const double ref = 1000.0;
        QFontMetricsF fm(qfontFor(fontSpec, ref), dev_->device());
        const double cell = fm.ascent() + fm.descent();
        return cell > 0 ? fontSpec.cellHeight * ref / cell : fontSpec.cellHeight;
    }
    // Otherwise the point size (at least 1) is converted to dots: 12 points at 300 dpi is 50 dots.
    return std::max(1.0, fontSpec.size) * dpiY_ / 72.0;
}

const DrawTarget::FontCache& DrawTarget::cached(const FontSpec& fontSpec) const {
    // Only the last spec is kept. Switching between two specs rebuilds the font, metrics and raw
    // font each time, and the advance and glyph tables start empty again.
    if (fontCache_ && fontCache_->fontSpec == fontSpec)
        return *fontCache_;
    auto c = std::make_unique<FontCache>();
    c->fontSpec = fontSpec;
    c->font = qfontFor(fontSpec, emDotsFor(fontSpec));
    QFontMetricsF fm(c->font, dev_->device());
    c->ascent = fm.ascent();
    c->height = fm.height();
    c->average = fm.averageCharWidth();
    c->raw = QRawFont::fromFont(c->font);
    // The raw font gets, in pixels, the same em in dots that the QFont was built from.
    c->raw.setPixelSize(emDotsFor(fontSpec));
    fontCache_ = std::move(c);
    return *fontCache_;
}

double DrawTarget::textWidth(const QString& text) const {
    FontSpec fontSpec = font_;
    // The cell height is cleared, so the spec's point size sets the em. The widest line gives the
    // width.
    fontSpec.cellHeight = 0;
    QFontMetricsF fm(qfontFor(fontSpec, emDotsFor(fontSpec)), dev_->device());
    double w = 0;
    for (const QString& line : splitLines(text))
        w = std::max(w, fm.horizontalAdvance(line));
    return fromDotsX(w);
}

double DrawTarget::textHeight(const QString& text) const {
    FontSpec fontSpec = font_;
    fontSpec.cellHeight = 0;
    QFontMetricsF fm(qfontFor(fontSpec, emDotsFor(fontSpec)), dev_->device());
    // Every line counts one full font height, and an empty text counts as one line.
    return fromDotsY(fm.height() * splitLines(text).size());
}

// ---- document ----

bool DrawTarget::beginDocument() {
    // A later call begins nothing again; it only answers whether painting can go on.
    if (begun_)
        return painter_ && painter_->isActive();
    begun_ = true;
    // page_ counts from 1, and newPage raises it.
    page_ = 1;
    if (kind_ == Kind::Images) {
        startImagePage();
        return true;
    }
    painter_ = std::make_unique<QPainter>();
    // The PDF's file is opened and emptied only now. If it cannot be opened, its reason is kept in
    // error_.
    if (dev_->file && !dev_->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("Cannot write ") + outputPath_ + QStringLiteral(": ") +
                 dev_->file->errorString();
        return false;
    }
    // If begin fails, error_ names the output file, or the printer when there is no file.
    if (!painter_->begin(dev_->device())) {
        error_ = outputPath_.isEmpty() ? QStringLiteral("The printer cannot start the document")
                                       : QStringLiteral("Cannot write ") + outputPath_;
        return false;
    }
    painter_->setRenderHint(QPainter::Antialiasing, true);
    return true;
}

void DrawTarget::startImagePage() {
    // Each page is a fresh white image the size of the whole paper at the target's dpi: Letter at
    // 100 dpi is 850 x 1100 pixels.
    const QSizeF mm = paperSizeMm();
    QImage img(int(std::lround(mm.width() / kMmPerInch * dpiX_)),
               int(std::lround(mm.height() / kMmPerInch * dpiY_)), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpiX_ / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpiY_ / 0.0254)));
    img.fill(Qt::white);
    // The previous page's painter ends first; the new painter draws into the stored image at
    // images_.back(), not into img.
    if (painter_ && painter_->isActive())
        painter_->end();
    images_.push_back(img);
    // A new painter has no font yet, so textOut must set it again.
    painterFontSet_ = false;
    painter_ = std::make_unique<QPainter>(&images_.back());
    painter_->setRenderHint(QPainter::Antialiasing, true);
    // Draw from the printable corner, as on a printer.
    painter_->translate(physicalOffsetX(), physicalOffsetY());
    const QSizeF p = printableSizeMm();
    painter_->setClipRect(
        QRectF(0, 0, p.width() / kMmPerInch * dpiX_, p.height() / kMmPerInch * dpiY_));
}

// This does not draw the pending run. textOut uses it for cell text so that neighbouring cells
// keep adding to one run, while every other drawing goes through painter(), which draws the run
// first.
QPainter* DrawTarget::beganPainter() {
    if (ended_)
        return nullptr;
    if (!beginDocument())
        return nullptr;
    // A page asked for by newPage is only started here, when something is drawn on it.
    startWaitingPage();
    return painter_.get();
}

QPainter* DrawTarget::painter() {
    flushRun();
    return beganPainter();
}

void DrawTarget::flushRun() {
    if (!run_)
        return;
    // The run is taken out first, so it is dropped when there is no active painter to draw it.
    std::unique_ptr<PendingRun> run = std::move(run_);
    if (!painter_ || !painter_->isActive() || run->glyphs.isEmpty())
        return;
    QGlyphRun glyphs;
    glyphs.setRawFont(run->raw);
    glyphs.setGlyphIndexes(run->glyphs);
    glyphs.setPositions(run->positions);
    glyphs.setUnderline(run->fontSpec.underline);
    glyphs.setStrikeOut(run->fontSpec.strikeThru);
    const QTransform saved = painter_->transform();
    painter_->setPen(run->colour);
    // Positions were stored divided by sx, so translating to x0 and scaling by sx puts each glyph
    // back at its cell and stretches its shape. The saved transform is restored afterwards.
    painter_->translate(run->x0, run->baseline);
    painter_->scale(run->sx, 1.0);
    painter_->drawGlyphRun(QPointF(0, 0), glyphs);
    painter_->setTransform(saved);
}

void DrawTarget::newPage() {
    flushRun();
    // newPage begins the document too, and does nothing once the document has ended.
    if (ended_ || !beginDocument())
        return;
    // A page asked for before and never drawn on still comes out, blank,
    // between the others.
    startWaitingPage();
    ++page_;
    // The new page is only marked as waiting; drawing starts it, and endDoc drops it if nothing is
    // drawn.
    pageWaiting_ = true;
}

void DrawTarget::startWaitingPage() {
    if (!pageWaiting_)
        return;
    pageWaiting_ = false;
    if (kind_ == Kind::Images) {
        startImagePage();
        return;
    }
    if (dev_->pdf)
        dev_->pdf->newPage();
    else if (dev_->printer)
        dev_->printer->newPage();
}

bool DrawTarget::endDoc() {
    flushRun();
    // A second endDoc only repeats the first one's verdict.
    if (ended_)
        return !failed();
    if (!begun_ && kind_ == Kind::Pdf)
        beginDocument(); // an empty job still gives a PDF with one page
    // A page asked for last and never drawn on does not come out.
    pageWaiting_ = false;
    ended_ = true;
    // The device's verdict on the document: a printer that did not take it,
    // or a PDF that could not be written whole.
    if (painter_ && painter_->isActive() && !painter_->end() && !failed())
        error_ = outputPath_.isEmpty() ? QStringLiteral("The printer did not take the document")
                                       : QStringLiteral("Cannot write ") + outputPath_;
    painter_.reset();
    if (dev_->file && dev_->file->isOpen()) {
        dev_->file->close(); // writes what is still buffered
        if (dev_->file->error() != QFileDevice::NoError && !failed())
            error_ = QStringLiteral("Cannot write ") + outputPath_ + QStringLiteral(": ") +
                     dev_->file->errorString();
    }
    // This is the last check on disk: a missing or empty output file counts as a failed write even
    // when Qt reported none. Image targets have no file to check.
    if (kind_ != Kind::Images && !outputPath_.isEmpty() && begun_ && !failed()) {
        QFile f(outputPath_);
        if (!f.exists() || f.size() == 0)
            error_ = QStringLiteral("Cannot write ") + outputPath_;
    }
    return !failed();
}

void DrawTarget::killDoc() {
    // The pending run is thrown away, not drawn.
    run_.reset();
    if (ended_)
        return;
    ended_ = true;
    pageWaiting_ = false;
    // A printer job under way is aborted rather than ended.
    if (dev_->printer && painter_ && painter_->isActive())
        dev_->printer->abort();
    if (painter_ && painter_->isActive())
        painter_->end();
    painter_.reset();
    images_.clear();
    if (dev_->file)
        dev_->file->close();
    // Whatever was written so far is removed. A target that never began has opened no file.
    if (begun_ && !outputPath_.isEmpty())
        QFile::remove(outputPath_);
}

// ---- drawing ----

QPen DrawTarget::pen(QColor color) const {
    QPen p(color);
    // The pen is at least one dot wide, and flat caps end a line exactly at its end points.
    p.setWidthF(std::max(1, drawWidth_));
    p.setStyle(penStyleFor(drawStyle_));
    p.setCapStyle(Qt::FlatCap);
    return p;
}

void DrawTarget::textOut(double xDots, double yDots, const QString& text,
                         const FontSpec& fontSpec) {
    if (text.isEmpty()) {
        // Begins the document, as any drawing does, but draws nothing: a
        // page that waits to be drawn on still waits.
        flushRun();
        if (!ended_)
            beginDocument();
        return;
    }
    // Cell text keeps the pending run open; proportional text draws that run first.
    QPainter* p = fontSpec.cellWidth > 0 ? beganPainter() : painter();
    if (!p)
        return;
    const FontCache& fc = cached(fontSpec);
    // The painter's font is only set when it differs from the one already set.
    if (!painterFontSet_ || !(painterFont_ == fc.font)) {
        p->setFont(fc.font);
        painterFont_ = fc.font;
        painterFontSet_ = true;
    }
    p->setPen(foreColor_);
    // y is the top of the text, and the baseline lies one ascent below it.
    const double baseline = yDots + fc.ascent;
    if (fontSpec.cellWidth <= 0) {
        QFontMetricsF fm(fc.font, dev_->device());
        // Unless the font is transparent, the background behind the text is filled first, one font
        // height tall.
        if (!fontTransparent_)
            p->fillRect(QRectF(xDots, yDots, fm.horizontalAdvance(text), fc.height), backColor_);
        p->drawText(QPointF(xDots, baseline), text);
        return;
    }
    // Every character takes one cell of the given width: its glyph is
    // stretched from the face's average width to the cell, and squeezed more
    // when it would still be wider than the cell, so no glyph reaches the next.
    const double cell = fontSpec.cellWidth;
    // With no average width, avg is the cell itself, so the stretch starts at 1.
    const double avg = fc.average > 0 ? fc.average : cell;
    if (!fontTransparent_) {
        // The run so far is drawn before the background is filled, or the fill would cover it.
        flushRun();
        p->fillRect(QRectF(xDots, yDots, cell * text.size(), fc.height), backColor_);
    }
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // fontCache_ is the same cache as fc, just set by cached(), and each character is measured
        // and looked up only once.
        auto it = fontCache_->advances.constFind(ch);
        if (it == fontCache_->advances.constEnd()) {
            QFontMetricsF fm(fc.font, dev_->device());
            it = fontCache_->advances.insert(ch, fm.horizontalAdvance(ch));
            // This is the first glyph index found for the character, or 0 when there is none.
            fontCache_->glyphs.insert(ch, fc.raw.glyphIndexesForString(QString(ch)).value(0));
        }
        const double adv = *it;
        // With cell 20, average 10 and a glyph 30 wide, sx is 2; but 30 * 2 > 20, so sx becomes 20
        // / 30 and the glyph just fills its cell.
        double sx = cell / avg;
        if (adv * sx > cell && adv > 0)
            sx = cell / adv;
        const double x = xDots + cell * i;
        // Spaces are drawn too: they draw nothing, and text taken from the
        // page keeps its word breaks.
        if (!run_ || !(run_->fontSpec == fontSpec) || run_->baseline != baseline ||
            run_->sx != sx || run_->colour != foreColor_ || x <= run_->lastX) {
            // A change of font, baseline, stretch or colour, or a cell at or left of the last one,
            // starts a new run, so each run goes left to right with one font and one stretch.
            flushRun();
            run_ = std::make_unique<PendingRun>();
            run_->fontSpec = fontSpec;
            run_->raw = fc.raw;
            run_->colour = foreColor_;
            run_->baseline = baseline;
            run_->x0 = x;
            run_->sx = sx;
        }
        run_->glyphs.push_back(fontCache_->glyphs.value(ch));
        // The position is relative to x0 and divided by sx, because flushRun scales the whole run:
        // with cell 20 and sx 2, the third character of a run is at 40 / 2 = 20.
        run_->positions.push_back(QPointF((x - run_->x0) / sx, 0));
        run_->lastX = x;
    }
}

double DrawTarget::ascentDots(const FontSpec& fontSpec) const {
    return cached(fontSpec).ascent;
}

void DrawTarget::printText(const QString& text, bool newLine) {
    // The text is printed at the current position in the current font, laid out proportionally
    // because the cell sizes are cleared.
    FontSpec fontSpec = font_;
    fontSpec.cellHeight = 0;
    fontSpec.cellWidth = 0;
    const QStringList lines = splitLines(text);
    double y = y_;
    for (const QString& line : lines) {
        textOut(toDotsX(x_), toDotsY(y), line, fontSpec);
        // Each line except the last moves down one text height.
        if (&line != &lines.back())
            y += textHeight(line);
    }
    // With newLine, the position goes to the left edge one line below the last line; otherwise it
    // stays on the last line, just after its width.
    if (newLine) {
        y_ = y + textHeight(QString());
        x_ = 0;
    } else {
        y_ = y;
        x_ += textWidth(lines.back());
    }
}

void DrawTarget::line(double x1, double y1, double x2, double y2, QColor color) {
    QPainter* p = painter();
    if (!p)
        return;
    p->setPen(pen(color));
    p->drawLine(QPointF(toDotsX(x1), toDotsY(y1)), QPointF(toDotsX(x2), toDotsY(y2)));
    // The current position moves to the end point, as box moves it to its second corner and arc to
    // its centre.
    x_ = x2;
    y_ = y2;
}

void DrawTarget::box(double x1, double y1, double x2, double y2, bool filled, QColor color) {
    QPainter* p = painter();
    if (!p)
        return;
    // Normalized, so the two corners may be given in any order.
    const QRectF r =
        QRectF(QPointF(toDotsX(x1), toDotsY(y1)), QPointF(toDotsX(x2), toDotsY(y2))).normalized();
    if (filled) {
        // A filled box is painted without the pen, so no outline is added.
        p->fillRect(r, color);
    } else {
        p->setPen(pen(color));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r);
    }
    x_ = x2;
    y_ = y2;
}

void DrawTarget::arc(double cx, double cy, double radius, double startDeg, double spanDeg,
                     QColor color) {
    QPainter* p = painter();
    if (!p)
        return;
    p->setPen(pen(color));
    p->setBrush(Qt::NoBrush);
    const double rx = toDotsX(radius);
    const double ry = toDotsY(radius);
    const QRectF r(toDotsX(cx) - rx, toDotsY(cy) - ry, 2 * rx, 2 * ry);
    // A span of a full turn or more draws the whole ellipse. drawArc takes its angles in
    // sixteenths of a degree, so 90 degrees is 1440.
    if (std::abs(spanDeg) >= 360.0)
        p->drawEllipse(r);
    else
        p->drawArc(r, int(std::lround(startDeg * 16)), int(std::lround(spanDeg * 16)));
    x_ = cx;
    y_ = cy;
}

void DrawTarget::paintPicture(const QImage& picture, double x, double y, double width,
                              double height) {
    QPainter* p = painter();
    if (!p || picture.isNull())
        return;
    // A picture with no stored resolution is taken as 96 dpi. A width or height of 0 or less keeps
    // the picture's own size: 192 pixels at 96 dpi on a 300 dpi page is 600 dots.
    auto ownDpi = [](int dpm) { return dpm > 0 ? dpm * 0.0254 : 96.0; };
    double w =
        width > 0 ? toDotsX(width) : picture.width() / ownDpi(picture.dotsPerMeterX()) * dpiX_;
    double h =
        height > 0 ? toDotsY(height) : picture.height() / ownDpi(picture.dotsPerMeterY()) * dpiY_;
    p->drawImage(QRectF(toDotsX(x), toDotsY(y), w, h), picture);
}

} // namespace zel::draw
