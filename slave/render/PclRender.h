// Rendered print jobs: a job's bytes read as a small subset of PCL and drawn
// as text pages. Fourteen sequences act on the page (new page, line feed,
// carriage return, pitch, line spacing, point size, italic, bold), the other
// sequences of the table are swallowed, and every other byte is printed at
// the current position, one column on after each. A form feed before
// anything is drawn starts no page: the job's first page is never blank.
//
// The spooler's three rendered-page routines live here: StartRender,
// RenderByte for every byte in order, EndRender. The whole-file entry points
// at the end are what the spooler calls for a finished spool file.
#pragma once

#include "platform/drawtarget/DrawTarget.h"
#include "platform/textpage/clsEMFSpool.h"
#include "slave/render/modEscTree.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zel::slave {

// One row of the PCL table: the id is the leaf's action code.
struct PclSequence {
    int16_t id;
    const char* pattern;
    const char* description;
};

// The 58 sequences in registration order (ids 1 to 58).
const PclSequence* pclSequences();
int pclSequenceCount();

// Enters the table into tree 0 of the registry, once for its lifetime.
void registerPclSequences(modEscTree::Registry& registry);

class PclRender {
public:
    explicit PclRender(modEscTree::Registry& registry = modEscTree::library());

    // A new renderer on the target: line-drawing face, 10 characters per
    // inch, Letter paper (or the paper code given), full justification, at
    // the paper's corner; the table registered; the matcher reset.
    void StartRender(zel::draw::DrawTarget& target, int paperCode = 1);
    // One byte of the job. Errors of the renderer are thrown as ZelError.
    void RenderByte(uint8_t Ch);
    // Ends the document. Bytes still held in a partial sequence are
    // dropped. False when the target could not hand the document on.
    bool EndRender();

    zel::textpage::clsEMFSpool* renderer() const { return renderer_.get(); }

private:
    void act(int id, const std::string& arg);
    void printHeld();
    // A new page once something is drawn; before that, back to the top of
    // the first page, which has nothing on it to eject.
    void newPage();

    modEscTree::Registry& registry_;
    std::unique_ptr<zel::textpage::clsEMFSpool> renderer_;
    bool drawn_ = false; // a character was drawn on the document
};

// Status values of the whole-file entry points.
enum RenderStatus {
    kRenderOk = 0,
    kRenderNoSpoolFile = 1,  // the spool file cannot be read
    kRenderNoPrinter = 2,    // there is no default printer
    kRenderOutputFailed = 3, // the printer or the PDF refused the document
    kRenderJobError = 4,     // the renderer failed in the middle of the job
};

// Renders a spool file on a target that the caller made.
int renderSpoolFile(const std::string& spoolPath, zel::draw::DrawTarget& target,
                    std::string* error = nullptr);
// Renders a spool file on the default printer (mode 1 of the spooler).
int renderSpoolFileToDefaultPrinter(const std::string& spoolPath, std::string* error = nullptr);
// Renders a spool file into a PDF file.
int renderSpoolFileToPdf(const std::string& spoolPath, const std::string& pdfPath,
                         std::string* error = nullptr);

} // namespace zel::slave
