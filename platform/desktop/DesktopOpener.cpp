#include "platform/desktop/DesktopOpener.h"

#include <QProcess>
#include <QStringList>

namespace zel {

std::string ProcessOpener::startDetached(const std::string& program,
                                         const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
    QProcess process;
    process.setProgram(
        QString::fromLocal8Bit(program.data(), static_cast<qsizetype>(program.size())));
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return {};
    std::string why = process.errorString().toStdString();
    return why.empty() ? "the program could not be started" : why;
}

} // namespace zel

namespace zel {

std::string openDocument(IDesktopOpener& opener, const std::string& path) {
    return opener.startDetached(kDocumentOpener, {path});
}

} // namespace zel
