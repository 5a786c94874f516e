// What the print-job spooler needs from the page-rendering library
// (slave/render): the text-page output of output mode 1 and the PCL-to-PDF
// converter of output modes 2 and 3. The rendering library implements both
// interfaces and defines the two factory functions below; a factory that
// returns nullptr makes the spooler tell the user that the mode is not
// available, keeping the job's spool file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zel::slave {

// Renders one job's bytes as text pages, reading them as the PCL subset:
// StartRender once, RenderByte for every byte of the spool file in file
// order, then EndRender. The pages are written to the PDF file OutputPdf
// (which exists, empty, when StartRender is called); the spooler then prints
// that file on the default printer like any other job, so that no request
// to the print service is made here. A failure (a value that does not fit,
// the PDF cannot be written) is thrown as zel::ZelError; the spooler reports
// it to the user and ends the job's output.
class ITextPageRenderer {
public:
    virtual ~ITextPageRenderer() = default;
    virtual void StartRender(const std::string& OutputPdf) = 0;
    virtual void RenderByte(uint8_t Ch) = 0;
    virtual void EndRender() = 0;
};

// Converts the PCL file InputFile to the PDF file OutputFile. Returns 0 when
// the PDF has been written, any other value as an error status that the
// spooler shows to the user as a number. OutputFile exists, empty, when the
// call is made (created exclusively by the spooler); the converter writes
// over it.
class IPclToPdf {
public:
    virtual ~IPclToPdf() = default;
    virtual int32_t ConvertPcl2PdfNt(const std::string& InputFile,
                                     const std::string& OutputFile) = 0;
};

// Defined by the rendering library (slave/render/PrintHandoffImpl.cpp).
std::unique_ptr<ITextPageRenderer> CreateTextPageRenderer();
std::unique_ptr<IPclToPdf> CreatePclToPdf();

} // namespace zel::slave
