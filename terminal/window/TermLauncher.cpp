#include "terminal/window/TermLauncher.h"

#include "platform/hostpath/HostPathMapper.h"
#include "shared/ZelError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <cctype>

namespace zel::termlaunch {

namespace {

constexpr int kErrFileNotFound = 53;
constexpr int kErrBadAddress = 5;
constexpr const char* kSource = "modShellandWait.LaunchCommand";

bool IsHostPath(const std::string& program) {
    const bool drive = program.size() >= 2 &&
                       std::isalpha(static_cast<unsigned char>(program[0])) && program[1] == ':';
    return drive || program.find('\\') != std::string::npos;
}

bool IsExecutableFile(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.isFile() && info.isExecutable();
}

} // namespace

std::string QtProcessStarter::start(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& dir) {
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromStdString(a);
    }
    const bool ok =
        QProcess::startDetached(QString::fromStdString(program), list, QString::fromStdString(dir));
    return ok ? std::string() : "The program could not be started";
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == '"') {
            if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                word += '"'; // "" inside quotes: one quote
                ++i;
            } else {
                quoted = !quoted;
            }
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

bool IsWebAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// The local file a program name stands for: a host path mapped onto its
// folder, a name with "/" as it is, any other name found on PATH. Empty
// when there is none.
std::string Launcher::Resolve(const std::string& program) const {
    if (IsHostPath(program)) {
        const zel::HostPathMapper::Result r = zel::HostPathMapper::forUser(iniFile_).map(program);
        if (!r.ok) {
            throw zel::ZelError(kErrFileNotFound, r.error, kSource);
        }
        return r.path;
    }
    if (program.find('/') != std::string::npos) {
        return program;
    }
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
}

void Launcher::OpenWithDesktop(const std::string& target) {
    const std::string why = zel::openDocument(opener_, target, openerFailed_);
    if (!why.empty()) {
        throw zel::ZelError(kOpenerErrorNumber, why, kSource);
    }
}

void Launcher::LaunchCommand(const std::string& commandLine) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        throw zel::ZelError(kErrFileNotFound, "File not found", kSource);
    }
    if (IsWebAddress(words[0])) {
        OpenWithDesktop(words[0]);
        return;
    }
    const std::string path = Resolve(words[0]);
    if (path.empty()) {
        throw zel::ZelError(kErrFileNotFound, "File not found: " + words[0], kSource);
    }
    if (!IsExecutableFile(path)) {
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            throw zel::ZelError(kErrFileNotFound, "File not found: " + words[0], kSource);
        }
        OpenWithDesktop(path); // a document
        return;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // A program named with its folder starts in that folder; one named
    // alone (found on PATH) in the current folder of this process, where
    // the host's relative file names are meant to point.
    const bool namedWithFolder = words[0].find_first_of("\\/") != std::string::npos;
    const std::string dir =
        namedWithFolder ? QFileInfo(QString::fromStdString(path)).absolutePath().toStdString()
                        : QDir::currentPath().toStdString();
    const std::string why = starter_.start(path, args, dir);
    if (!why.empty()) {
        throw zel::ZelError(kErrFileNotFound, why, kSource);
    }
}

void Launcher::OpenAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        throw zel::ZelError(kErrBadAddress, "Only http and https addresses are opened", kSource);
    }
    OpenWithDesktop(address);
}

} // namespace zel::termlaunch
