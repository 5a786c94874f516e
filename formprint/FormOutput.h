// The form's output: printed on a printer, or shown as a preview in the
// preview window. It installs itself as the document's output and hands
// each rendering to one of its two parts: the print pipeline
// (PrintPipeline), which prints a form straight away or from the
// preview's Print button and keeps the forms' record files while they
// wait, and the preview (PreviewOutput), which lays the document out in
// the preview window's page boxes and draws each page as it is shown.
//
// Pictures are decoded off the user-interface thread, never on it, by the
// one picture decoder both parts ask; each picture it answers goes to
// both. A decoder silent for a bound while it has pictures to read gives
// the picture under way up, and those waiting for it go on without it
// (the user is told).
#pragma once

#include "formprint/FormServices.h"
#include "formprint/PVForm.h"
#include "formprint/PreviewOutput.h"
#include "formprint/PrintPipeline.h"
#include "formprint/modPrintPreview.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zel::formprint {

class FormOutput : public DocumentOutput {
public:
    static constexpr const char* kBackgroundName = PreviewOutput::kBackgroundName;
    static constexpr size_t kMaxPagePoints = PreviewOutput::kMaxPagePoints;
    static constexpr int kPictureAsks = PreviewOutput::kPictureAsks;

    // notice: tells the user (the session log, standard error and a box that
    // never waits).
    FormOutput(modPrintPreview& module, FormServices services,
               std::function<void(const std::string&)> notice);
    ~FormOutput() override;
    FormOutput(const FormOutput&) = delete;
    FormOutput& operator=(const FormOutput&) = delete;

    // DocumentOutput
    void renderDocument(modPrintPreview& module) override;
    void discardOutput() override;

    // Where the form's records are kept, named in the notice when it
    // cannot be printed.
    void setJobFile(std::string path) { prints_.setJobFile(std::move(path)); }

    // The print pipeline's forms and record files (PrintPipeline).
    std::vector<std::string> abandonPrints() { return prints_.abandonPrints(); }
    void deleteJobFile(const std::string& path) { prints_.deleteJobFile(path); }
    std::string keptIn(const std::string& path) { return prints_.keptIn(path); }
    size_t printsWaiting() const { return prints_.printsWaiting(); }
    size_t printsWaitingForPictures() const { return prints_.printsWaitingForPictures(); }

    // The preview window while it is open (for tests).
    PVForm* window() const { return preview_.window(); }
    // Where the preview's pages begin (PreviewOutput); for tests.
    std::vector<size_t> pageStartRecords() const { return preview_.pageStartRecords(); }
    // Renderings of the whole document so far (for tests and figures).
    int renderings() const { return renderings_; }
    // Nothing waits: no picture is being decoded, no page shows without
    // one and no print waits for its pictures or its printer (for tests
    // and figures).
    bool idle() const;

private:
    // The services as given, with what was left out filled in.
    static FormServices completed(FormServices services,
                                  const std::function<void(const std::string&)>& notice);
    // A picture the decoder answered, or gave up at its bound.
    void pictureDecoded(const PictureKey& key, const DecodedPicture& picture);

    modPrintPreview& module_;
    std::function<void(const std::string&)> notice_;
    FormServices services_;
    int renderings_ = 0;
    PictureDecoder decoder_;
    PrintPipeline prints_;
    PreviewOutput preview_;
};

} // namespace zel::formprint
