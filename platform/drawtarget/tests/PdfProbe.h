// Reads a PDF back with poppler's command-line tools, for tests of every
// renderer that writes PDFs: words with their boxes (pdftotext -bbox), page
// count and size (pdfinfo), fonts (pdffonts) and page images (pdftoppm).
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace pdfprobe {

struct Word {
    int page = 0; // from 1
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // points from the page's top-left
};

struct PageSize {
    double width = 0, height = 0; // points
};

inline QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline double pt2mm(double pt) {
    return pt * 25.4 / 72.0;
}

inline QString unescape(QString s) {
    s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    return s.replace("&amp;", "&");
}

inline std::vector<Word> words(const QString& pdf) {
    std::vector<Word> out;
    const QString html = run("pdftotext", {"-bbox", pdf, "-"});
    static const QRegularExpression tag(
        R"re(<page |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    int page = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        Word w;
        w.page = page;
        w.xMin = m.captured(1).toDouble();
        w.yMin = m.captured(2).toDouble();
        w.xMax = m.captured(3).toDouble();
        w.yMax = m.captured(4).toDouble();
        w.text = unescape(m.captured(5));
        out.push_back(w);
    }
    return out;
}

inline int pageCount(const QString& pdf) {
    const QString info = run("pdfinfo", {pdf});
    static const QRegularExpression re(R"(Pages:\s+(\d+))");
    auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Size of one page (from 1) in points.
inline PageSize pageSize(const QString& pdf, int page = 1) {
    const QString info =
        run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    static const QRegularExpression re(R"(Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+))");
    auto m = re.match(info);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

// The font names pdffonts lists (subset prefixes removed).
inline QStringList fonts(const QString& pdf) {
    const QStringList lines = run("pdffonts", {pdf}).split('\n');
    QStringList out;
    for (int i = 2; i < lines.size(); ++i) {
        QString name = lines[i].section(' ', 0, 0);
        if (name.isEmpty())
            continue;
        if (name.size() > 7 && name[6] == '+')
            name = name.mid(7);
        out << name;
    }
    return out;
}

// One page rendered in grey at the given resolution, or only the part of
// it given in pixels (large pages at high resolutions exceed what an image
// may hold).
inline QImage pageImage(const QString& pdf, int page, int dpi, QRect crop = {}) {
    QTemporaryDir dir;
    const QString base = dir.filePath("p");
    QStringList args{"-gray",
                     "-r",
                     QString::number(dpi),
                     "-f",
                     QString::number(page),
                     "-l",
                     QString::number(page),
                     "-singlefile"};
    if (!crop.isNull())
        args << "-x" << QString::number(crop.x()) << "-y" << QString::number(crop.y()) << "-W"
             << QString::number(crop.width()) << "-H" << QString::number(crop.height());
    run("pdftoppm", args << pdf << base);
    return QImage(base + ".pgm");
}

// The text of one page as pdftotext lays it out.
inline QString layoutText(const QString& pdf, int page = 0) {
    QStringList args{"-layout"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    return run("pdftotext", args << pdf << "-");
}

} // namespace pdfprobe
