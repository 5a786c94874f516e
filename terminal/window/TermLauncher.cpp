/*
 * Turns a host command line or address into something started on this desktop. LaunchCommand
 * splits the line and takes its first word as the program. A web address goes to the desktop
 * opener. Any other program goes through Resolve: a host path is mapped through the ini file's
 * mapper, a name with "/" is used as it is, and a bare name is looked up on PATH. A file that
 * exists but is not executable is opened as a document. An executable is given to the starter with
 * the other words as UTF-8 arguments. Each failure raises ZelError with kSource.
 */
#include "terminal/window/TermLauncher.h"

#include "platform/hostpath/HostPathMapper.h"
#include "shared/Codepages.h"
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

// Error number that OpenAddress raises for any address whose scheme is not http or https.
constexpr int kErrBadAddress = 5;
// Source routine carried by every ZelError raised in this file.
constexpr const char* kSource = "modShellandWait.LaunchCommand";

// "C:x.exe" and "tools\x.exe" count as host paths; "/usr/bin/x" does not. The cast to unsigned
// char matters because high Windows-1252 bytes are negative chars, which isalpha must not get.
bool IsHostPath(const std::string& program) {
    const bool drive = program.size() >= 2 &&
                       std::isalpha(static_cast<unsigned char>(program[0])) && program[1] == ':';
    return drive || program.find('\\') != std::string::npos;
}

// Host bytes as text: the host writes Windows-1252.
std::string text(const std::string& hostBytes) {
    return Codepages::cp1252ToUtf8(hostBytes);
}

// A folder or a plain document fails this test, so LaunchCommand sends it to the desktop opener
// instead of the starter.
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
    // The started process is not tracked; only whether it could be started is reported.
    const bool ok =
        QProcess::startDetached(QString::fromStdString(program), list, QString::fromStdString(dir));
    return ok ? std::string() : "The program could not be started";
}

// Traced on the input "my prog" a""b "x""y", the result is three words: my prog, ab, and x"y. A
// doubled quote becomes a literal quote only while inside quotes; outside quotes the two quotes
// just open and close again.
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
            // A quote alone marks a word, so a lone pair of quotes yields one empty word.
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
    // With StrictMode, characters that QUrl would otherwise repair make the address invalid. A
    // file or mailto scheme fails the scheme test, and an http address with an empty host fails
    // the host test.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// The local file a program name (host bytes) stands for: a host path
// mapped onto its folder, a name with "/" as it is, any other name found on
// PATH. Empty when there is none.
std::string Launcher::Resolve(const std::string& program) const {
    // The mapper gets the raw host bytes. A mapping failure is reported as file not found, with
    // the mapper's own reason.
    if (IsHostPath(program)) {
        const zel::HostPathMapper::Result r = zel::HostPathMapper::forUser(iniFile_).map(program);
        if (!r.ok) {
            throw zel::ZelError(kErrFileNotFound, r.error, kSource);
        }
        return r.path;
    }
    if (program.find('/') != std::string::npos) {
        return text(program);
    }
    // findExecutable gives an empty string when nothing on PATH matches, and LaunchCommand reports
    // that as file not found.
    return QStandardPaths::findExecutable(QString::fromStdString(text(program))).toStdString();
}

void Launcher::OpenWithDesktop(const std::string& target) {
    // An empty result means the opener started. A failure after that point reaches openerFailed_
    // later instead of being raised here.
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
    // The UTF-8 form is used for the web-address test and the error texts. Resolve is still given
    // the raw bytes of words[0].
    const std::string program = text(words[0]);
    if (IsWebAddress(program)) {
        OpenWithDesktop(program);
        return;
    }
    const std::string path = Resolve(words[0]);
    if (path.empty()) {
        throw zel::ZelError(kErrFileNotFound, "File not found: " + program, kSource);
    }
    if (!IsExecutableFile(path)) {
        // A path that is not executable but does exist, such as a document, goes to the opener; a
        // path that does not exist is reported.
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            throw zel::ZelError(kErrFileNotFound, "File not found: " + program, kSource);
        }
        OpenWithDesktop(path); // a document
        return;
    }
    std::vector<std::string> args;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        args.push_back(text(*word));
    }
    // A program named with its folder starts in that folder; one named
    // alone (found on PATH) in the current folder of this process, where
    // the host's relative file names are meant to point.
    const bool namedWithFolder = words[0].find_first_of("\\/") != std::string::npos;
    // A bare host path such as "C:x.exe" has no slash or backslash, so it starts in the current
    // folder even though it was mapped.
    const std::string dir =
        namedWithFolder ? QFileInfo(QString::fromStdString(path)).absolutePath().toStdString()
                        : QDir::currentPath().toStdString();
    // A failing starter is also reported as file not found, carrying the starter's reason.
    const std::string why = starter_.start(path, args, dir);
    if (!why.empty()) {
        throw zel::ZelError(kErrFileNotFound, why, kSource);
    }
}

void Launcher::OpenAddress(const std::string& hostAddress) {
    // The address is decoded from Windows-1252 before the scheme test, so the error and the opener
    // both see UTF-8.
    const std::string address = text(hostAddress);
    if (!IsWebAddress(address)) {
        throw zel::ZelError(kErrBadAddress, "Only http and https addresses are opened", kSource);
    }
    OpenWithDesktop(address);
}

} // namespace zel::termlaunch
