// Our own PCL-to-PDF converter. A PCL5 tokenizer reads the job; the
// commands that reports and forms use are carried out on the text-page
// renderer over a PDF drawing target: cursor positioning by row, column,
// decipoint and dot, push and pop of the position, motion indexes, line
// spacing and pitch, margins and text length, orientation and page size,
// bold and italic, point size, rules and filled rectangles, and the PC
// line-drawing symbol set. Raster graphics, downloaded fonts and macros are
// skipped; proportional faces are set in fixed cells at the current pitch.
#pragma once

#include "platform/drawtarget/DrawTarget.h"

#include <string>
#include <string_view>

namespace zel::pcl {

// Status values of ConvertPcl2PdfNt.
enum Pcl2PdfStatus {
    kPcl2PdfOk = 0,
    kPcl2PdfBadArgument = 1, // no input or output path
    kPcl2PdfNoInput = 2,     // the input cannot be read
    kPcl2PdfNoOutput = 3,    // the PDF cannot be written
    kPcl2PdfNoFonts = 4,     // no application object: fonts cannot be used
};

// Converts the PCL file InputFile into the PDF file OutputFile. The four
// option strings are accepted and not used (callers pass none). Returns 0
// only once the PDF has been written.
int ConvertPcl2PdfNt(const char* InputFile, const char* OutputFile, const char* Option1,
                     const char* Option2, const char* Option3, const char* Option4);

// Renders PCL bytes on a target the caller made (tests, previews). Ends the
// document; false when the target could not hand it on.
bool convertPcl(std::string_view bytes, zel::draw::DrawTarget& target);

} // namespace zel::pcl
