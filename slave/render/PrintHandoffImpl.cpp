// The spooler's hand-off to this library: text pages for output mode 1
// (written to a PDF that the spooler prints), and the PCL-to-PDF converter
// for modes 2 and 3.
#include "slave/PrintHandoff.h"

#include "platform/pcl2pdf/Pcl2Pdf.h"
#include "shared/ZelError.h"
#include "slave/render/PclRender.h"

namespace zel::slave {

namespace {

constexpr int kErrPrinter = 482; // the run-time's printer error

class TextPageRenderer final : public ITextPageRenderer {
public:
    void StartRender(const std::string& OutputPdf) override {
        target_ = zel::draw::DrawTarget::pdf(QString::fromLocal8Bit(OutputPdf.c_str()));
        render_.StartRender(*target_);
    }

    void RenderByte(uint8_t Ch) override {
        if (target_)
            render_.RenderByte(Ch);
    }

    void EndRender() override {
        if (!target_)
            return;
        if (!render_.EndRender())
            throw zel::ZelError(kErrPrinter, target_->error().toStdString(),
                                "clsPrinter.EndRender");
    }

private:
    std::unique_ptr<zel::draw::DrawTarget> target_;
    PclRender render_;
};

class PclToPdf final : public IPclToPdf {
public:
    int32_t ConvertPcl2PdfNt(const std::string& InputFile, const std::string& OutputFile) override {
        return zel::pcl::ConvertPcl2PdfNt(InputFile.c_str(), OutputFile.c_str(), nullptr, nullptr,
                                          nullptr, nullptr);
    }
};

} // namespace

std::unique_ptr<ITextPageRenderer> CreateTextPageRenderer() {
    return std::make_unique<TextPageRenderer>();
}

std::unique_ptr<IPclToPdf> CreatePclToPdf() {
    return std::make_unique<PclToPdf>();
}

} // namespace zel::slave
