/*
 * Checks the two hand-off objects end to end. The PCL-to-PDF converter and the text-page renderer
 * each write a PDF whose page count is read back, and a PDF that cannot be written makes the
 * renderer's EndRender throw.
 */
#include "platform/drawtarget/tests/PdfProbe.h"
#include "shared/ZelError.h"
#include "slave/PrintHandoff.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(RenderHandoff, ConverterWritesThePdfAndReportsStatus) {
    QTemporaryDir dir;
    const std::string pcl = dir.filePath("prn1.tmp").toStdString();
    const std::string pdf = pcl + ".pdf";
    // A reset sequence, then two words split by a form feed, so a correct conversion gives two
    // pages.
    std::ofstream(pcl, std::ios::binary) << "\x1b"
                                            "E"
                                            "Hello"
                                            "\f"
                                            "World";
    std::ofstream(pdf).close(); // the spooler creates it empty
    auto conv = zel::slave::CreatePclToPdf();
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->ConvertPcl2PdfNt(pcl, pdf), 0);
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(pdf)), 2);
    // An input file that does not exist must give a nonzero status.
    EXPECT_NE(conv->ConvertPcl2PdfNt(pcl + ".missing", pdf), 0);
}

// Text pages are drawn into the PDF the spooler names; the spooler prints it.
TEST(RenderHandoff, TextPagesAreWrittenToThePdf) {
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("prn2.tmp.pdf").toStdString();
    auto r = zel::slave::CreateTextPageRenderer();
    ASSERT_TRUE(r);
    r->StartRender(pdf);
    // The form feed between the two texts starts the second page.
    for (char c : std::string("page one\fpage two"))
        r->RenderByte(static_cast<uint8_t>(c));
    EXPECT_NO_THROW(r->EndRender());
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(pdf)), 2);
}

TEST(RenderHandoff, PdfThatCannotBeWrittenFailsTheJob) {
    QTemporaryDir dir;
    auto r = zel::slave::CreateTextPageRenderer();
    ASSERT_TRUE(r);
    // The folder "missing" is never created, so the PDF cannot be written, and the failure shows
    // up at EndRender.
    r->StartRender(dir.filePath("missing/prn3.tmp.pdf").toStdString());
    r->RenderByte('x');
    EXPECT_THROW(r->EndRender(), zel::ZelError);
}

} // namespace
