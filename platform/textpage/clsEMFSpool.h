// The text-page renderer of printed pages: text, boxes and pictures on the
// pages of a drawing target (the default printer, a PDF or images).
//
// Every position and length is in millimetres from the physical top-left
// corner of the paper; the drawing target's own origin is the corner of its
// printable area, XOffset and YOffset (0 or negative) lie between the two.
// Text is laid on a character grid of CPI characters and LPI lines per inch.
// The renderer knows nothing of PCL.
#pragma once

#include "platform/drawtarget/DrawTarget.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace zel::textpage {

class clsEMFSpool {
public:
    // Reads the page offsets, sets the target to millimetres, moves to the
    // renderer's origin and starts at 10 characters and 6 lines per inch.
    explicit clsEMFSpool(zel::draw::DrawTarget& printer);
    ~clsEMFSpool();
    clsEMFSpool(const clsEMFSpool&) = delete;
    clsEMFSpool& operator=(const clsEMFSpool&) = delete;

    // ---- the character grid ----
    // Line pitch in whole millimetres: the nearest whole number to 25.4 / LPI.
    int LineHeight() const;
    // Character pitch in millimetres, exactly 25.4 / CPI, so that 80 columns
    // at 10 characters per inch are 8 inches wide.
    double CharWidth() const;
    void setCurrentLine(int value);
    int CurrentLine() const;
    void setCurrentCol(int value);
    int CurrentCol() const;
    // Characters and lines per inch from 1 to 50; other values keep the
    // setting in force.
    void setUpdateCPI(int value);
    int UpdateCPI() const { return cpi_; }
    void setUpdateLPI(int value);
    int UpdateLPI() const { return lpi_; }

    // ---- font settings (heights and widths in device dots) ----
    void setFontWidth(int value);
    int FontWidth() const { return fontWidth_; }
    void setFontHeight(int value);
    int FontHeight() const { return fontHeight_; }
    // A point size as the font height the text is drawn with.
    void setFontHeightPoints(int points);
    void setFontName(const std::string& strFontName);
    std::string FontName() const;
    // Text in the PC code page: while on, bytes 128-255 are drawn as the
    // PC set (CP437) whatever the face, for a caller whose text is in it (a
    // PCL job in a PC symbol set). Off (the start), the face decides.
    void setPcCharacters(bool on) { pcCharacters_ = on; }
    void setFontSize(int lngFontSize);
    int FontSize() const;
    void setFontBold(bool v);
    bool FontBold() const;
    void setFontItalic(bool v);
    bool FontItalic() const;
    void setFontStrikeThru(bool v);
    bool FontStrikeThru() const;
    void setFontUnderline(bool v);
    bool FontUnderline() const;
    int FontCount() const;
    std::string Fonts(int16_t intFont) const;
    bool fontChanged() const { return fontChanged_; }

    // ---- printer settings passed through ----
    void setCopies(int v);
    int Copies() const;
    void setPaperSize(int v);
    int PaperSize() const;
    void setPaperBin(int v);
    int PaperBin() const;
    void setLineSpacing(double v) { lineSpacing_ = v >= 0 ? v : 1.0; }
    double LineSpacing() const { return lineSpacing_; }
    void setTabSpacing(double v) { tabSpacing_ = v >= 0 ? v : 5.0; }
    double tabSpacing() const { return tabSpacing_; }
    void setJustification(int v) { justification_ = v; }
    int Justification() const { return justification_; }
    void setDrawWidth(int v);
    int DrawWidth() const;
    void setDrawStyle(int v);
    int DrawStyle() const;

    // ---- position and page ----
    void setCurrentX(double v);
    double CurrentX() const;
    void setCurrentY(double v);
    double CurrentY() const;
    double PageWidth() const;
    double PageHeight() const;
    int Page() const;
    double XOffset() const { return xOffset_; }
    double YOffset() const { return yOffset_; }
    // The lowest y at which a line can still end on the printable area.
    double PrintableBottom() const;

    // ---- drawing ----
    // Texts are bytes in the font's code page; CR (with an optional LF after
    // it) separates lines. -1 for a coordinate of PrintLeft is the current one.
    void PrintLeft(double sngXPos, double sngYPos, const std::string& txtString,
                   double sngFirstLineIndent);
    void PrintRight(double sngXPos, double sngYPos, const std::string& txtString,
                    double sngFirstLineIndent);
    void PrintCentre(double sngXPos, double sngYPos, const std::string& txtString,
                     double sngFirstLineIndent);
    void PrintFull(double sngXPos, double sngYPos, const std::string& txtString,
                   double sngLineLength, double sngFirstLineIndent);
    void Paragraph(double sngXPos, double sngYPos, double sngLineLength, const std::string& strText,
                   double sngFirstLineIndent);
    void DrawRectangle(double sngStartX, double sngStartY, double sngWidth, double sngHeight,
                       double sngRadius);
    void PaintPicture(double sngStartX, double sngStartY, const QImage& objPicture,
                      double sngHeight, double sngWidth);
    // Ends the document; false when the target could not hand it on.
    bool EndDoc();
    void NewPage();
    void KillDoc();
    double TextWidth(const std::string& strText) const;
    // Top to baseline of text drawn by the print members, in millimetres,
    // for callers that position text by its baseline.
    double TextAscent();
    double TextHeight(const std::string& strText) const;

    // String helpers of the drawing members, open for tests.
    static int CountCR(const std::string& text);
    static int CountSpaces(const std::string& text);
    static std::string GetTextLine(const std::string& text, int index);
    static std::string GetWord(const std::string& text);
    static std::string JoinLines(const std::string& text);

private:
    enum class Align { Left, Right, Centre };
    void readPageOffsets();
    void placeLines(double x, double y, const std::string& text, double indent, Align align);
    void drawLineAt(double x, double y, const std::string& line, Align align, bool setX, bool setY);
    void OutputText(const std::string& text);
    void BuildFont();
    // Bytes to characters as the face shows them: the line-drawing face
    // Windows-1252 with the PC shades, lines and blocks in 176-223, every
    // other face Windows-1252 (or the PC set throughout, see
    // setPcCharacters).
    QString decode(const std::string& bytes, bool keepBreaks) const;
    double cellMmToDotsX(double mm) const;
    double cellMmToDotsY(double mm) const;

    zel::draw::DrawTarget& printer_;
    mutable QString lineDrawName_;
    mutable bool lineDraw_ = false;
    bool pcCharacters_ = false;
    std::optional<zel::draw::FontSpec> hFont_; // the font text is drawn with
    double xOffset_ = 0;
    double yOffset_ = 0;
    double lineSpacing_ = 0;
    int justification_ = 0;
    double tabSpacing_ = 0;
    bool fontChanged_ = false;
    int fontHeight_ = 0;
    int fontWidth_ = 0;
    int lpi_ = 6;
    int cpi_ = 10;
    // The grid counters: the column and line last set, and the positions
    // they were placed at, so reading them back gives the same numbers.
    int col_ = 0;
    double colX_ = -1e300;
    double colPitch_ = 0;
    int line_ = 0;
    double lineY_ = -1e300;
    int lineHeightAtSet_ = 0;
};

} // namespace zel::textpage
