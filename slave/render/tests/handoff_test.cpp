#include "PdfProbe.h"
#include "PrintHandoff.h"
#include "ZelError.h"

#include <QFile>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(RenderHandoff, ConverterWritesThePdfAndReportsStatus) {
    QTemporaryDir dir;
    const std::string pcl = dir.filePath("prn1.tmp").toStdString();
    const std::string pdf = pcl + ".pdf";
    std::ofstream(pcl, std::ios::binary) << "\x1b"
                                            "E"
                                            "Hello"
                                            "\f"
                                            "World";
    std::ofstream(pdf).close(); // the spooler creates it empty
    auto conv = slave::CreatePclToPdf();
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->ConvertPcl2PdfNt(pcl, pdf), 0);
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(pdf)), 2);
    EXPECT_NE(conv->ConvertPcl2PdfNt(pcl + ".missing", pdf), 0);
}

TEST(RenderHandoff, TextPagesNeedADefaultPrinter) {
    auto r = slave::CreateTextPageRenderer();
    ASSERT_TRUE(r);
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "a default printer exists here; nothing is printed in tests";
    EXPECT_THROW(r->StartRender(), zel::ZelError);
    EXPECT_NO_THROW(r->RenderByte('x'));
    EXPECT_NO_THROW(r->EndRender());
}

} // namespace
