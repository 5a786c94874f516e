// Arbitrary record files through the form-print document: written to a
// spool file, read with PVReadPrintFile and drawn page by page with
// RenderPage on page images at a low resolution, once previewed and once
// printed (the first byte chooses the paper). Host picture names map into a
// private folder of this run under $TMPDIR, which holds the spool file and
// one small picture ("C:\logo.bmp") and goes however the run ends.
// Checks: reading and rendering end, the page stays within the record
// bound, and overflow adds at most one page per record.
#include "formprint/PrintPreview.h"
#include "fuzz/RunFolder.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace zel::formprint;

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The run's folder, made once before the first input.
const char* gFolder = "";
std::string spool;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gFolder = zelfuzz::makeRunFolder("formprint-fuzz"); // before any thread starts
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    const QDir dir(QString::fromLocal8Bit(gFolder));
    spool = dir.filePath("spool.txt").toStdString();
    dir.mkpath("corvane/C");
    QImage logo(6, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    logo.save(dir.filePath("corvane/C/logo.bmp"), "BMP");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(spool.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    modPrintPreview module;
    module.setHostPathMapper(zel::HostPathMapper("", gFolder));
    // The renderer decodes no picture itself: each is decoded here when it
    // is first asked for, and drawn at once.
    module.setPictureLoader([&module](const PictureKey& key) {
        module.pictures().insert(key, decodePicture(key.path).image);
        return false;
    });
    PrintPreview doc(module);
    doc.PaperSize(size > 0 ? int16_t(data[0] % 42) : 1);
    doc.PVInit();
    doc.PVReadPrintFile(spool);
    // The printers the form asked for by name, as the print worker would
    // choose among the installed ones when it is printed.
    module.setCurrentPrinter(modPrintPreview::chooseInstalled(
        module.currentPrinter(), module.takeWantedPrinters(), {"Office"}));
    const StoredPage& page = module.document().pages.at(0);
    check(page.records.size() <= modPrintPreview::kMaxRecordsPerPage);

    for (int16_t type : {int16_t(3), int16_t(1)}) {
        doc.PrintType(type);
        zel::draw::TargetSetup small;
        small.dpi = 12;
        auto target = zel::draw::DrawTarget::images(small);
        zel::draw::DrawTarget* t = target.get();
        module.RenderPage(page, t);
        check(t == target.get());
        check(target->pageImages().size() <= page.records.size() + 1);
        target->endDoc();
    }
    return 0;
}
