#include "formprint/tests/FormTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace formtest {

std::string records(std::initializer_list<std::string> lines) {
    std::string out;
    for (std::string line : lines) {
        for (char& c : line)
            if (c == '|')
                c = '\x1d';
        out += line + "\r\n";
    }
    return out;
}

void savePicture(const std::string& path, int w, int h, QColor colour, const char* format) {
    const QString file = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    ASSERT_TRUE(img.save(file, format)) << path;
}

void FormFixture::SetUp() {
    ASSERT_TRUE(temp.made());
    ASSERT_TRUE(library.made());
    const char* t = std::getenv("TMPDIR");
    hadTmpdir_ = t != nullptr;
    savedTmpdir_ = t ? t : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    const char* src = std::getenv("ZEL_TEST_SOURCE_DIR");
    ASSERT_TRUE(src);
    std::filesystem::copy_file(std::filesystem::path(src) / "formprint/PASTEL.DIB",
                               std::filesystem::path(library.path()) / "PASTEL.DIB");
    std::filesystem::create_directories(driveC());
    const std::string ini = library.path() + "/term.ini";
    std::ofstream(ini) << "[Drives]\r\nC=" << driveC() << "\r\n";
    parent = zel::makeObject<zeltest::RecordingParent>(ini);
}

void FormFixture::TearDown() {
    if (hadTmpdir_)
        ::setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

zel::formprint::FormServices FormFixture::services() {
    zel::formprint::FormServices s;
    s.notifier = notifier;
    s.clock = &clock;
    s.chooser = chooser;
    s.libraryFolder = library.path();
    s.openPrinter = [this](const std::string& name, const zel::formprint::PaperRequest& paper) {
        printersAsked.push_back(name);
        papers.push_back(paper);
        zel::formprint::OpenedPrinter o;
        if (!printerThere) {
            o.why = "there is no default printer";
            return o;
        }
        const QString pdf = QString::fromStdString(printedPdf(int(printersAsked.size())));
        if (printerMarginsMm.isNull()) {
            // A PDF-format printer.
            o.target = zel::draw::DrawTarget::printer(QString(), pdf);
        } else {
            // A PDF with the margins a printer cannot reach.
            zel::draw::TargetSetup setup;
            setup.unprintableMm = printerMarginsMm;
            o.target = zel::draw::DrawTarget::pdf(pdf, setup);
        }
        o.printer = name;
        return o;
    };
    return s;
}

zel::ZelPtr<zel::formprint::clsFormSpool> FormFixture::makePlugin() {
    auto p = zel::makeObject<zel::formprint::clsFormSpool>(services());
    zel::IClientParent* ip = parent.get();
    EXPECT_EQ(p->SetClientParent(&ip), zel::kOk);
    EXPECT_EQ(p->InitializeClass(), zel::kOk);
    return p;
}

std::string FormFixture::printedPdf(int n) const {
    return temp.path() + "/printed" + std::to_string(n) + ".pdf";
}

std::vector<std::string> FormFixture::tempFiles(const std::string& prefix) const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace formtest
