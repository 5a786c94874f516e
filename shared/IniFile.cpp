#include "shared/IniFile.h"

#include "shared/ZelError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace zel::IniFile {

namespace {

// The longest value read, and so the longest one written: a printer name
// (up to 127 bytes) or a folder survives a write and a read whole.
constexpr size_t kMaxValueLength = 1023;

// The largest settings file read, in bytes and in lines. A term.ini is a
// few kilobytes; these bounds keep what every copy of this module parses
// and keeps (one for each library that reads the file) small, and every
// read of the file short.
constexpr off_t kMaxFileBytes = off_t(1) << 20;
constexpr size_t kMaxFileLines = 65536;
constexpr const char* kTooLarge = "larger than 1 MiB";
constexpr const char* kTooManyLines = "more than 65536 lines";

// Opens a settings file to read: the descriptor, or -1 with the cause in err
// and its words in why. Only a regular file of at most kMaxFileBytes is
// opened. Its status is looked at first, so a FIFO or a device is never
// opened at all, and the open itself does not wait (a FIFO put in the file's
// place meanwhile is refused by the status of what was opened). st receives
// the open file's status.
int openSettingsFile(const std::string& sFile, struct stat& st, int& err, std::string& why) {
    auto refuse = [&](int e, std::string words) {
        err = e;
        why = std::move(words);
        return -1;
    };
    if (stat(sFile.c_str(), &st) != 0)
        return refuse(errno, std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse(EISDIR, std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        return refuse(EINVAL, "not a regular file");
    const int fd = open(sFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refuse(errno, std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(EINVAL, "not a regular file");
    }
    if (st.st_size > kMaxFileBytes) {
        close(fd);
        return refuse(EFBIG, kTooLarge);
    }
    return fd;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string trimLeadingBlanks(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ')
        ++b;
    return s.substr(b);
}

// Names are compared without regard to case, as the profile functions do.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// One line of the file as it stands, with what it declares.
struct Line {
    std::string text; // without its line end
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;  // section or key name, trimmed
    std::string value; // key value as written, blanks around it removed
};

Line parseLine(const std::string& raw) {
    Line l;
    l.text = raw;
    std::string t = trimBlanks(raw);
    if (!t.empty() && t.front() == '[') {
        size_t close = t.find(']');
        l.kind = Line::Section;
        l.name =
            trimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0)
        return l;
    l.kind = Line::Key;
    l.name = trimBlanks(t.substr(0, eq));
    l.value = trimBlanks(t.substr(eq + 1));
    return l;
}

struct Document {
    std::vector<Line> lines;
    std::string eol = "\n";
    bool endsWithEol = true;
};

Document parse(const std::string& content) {
    Document d;
    if (content.find("\r\n") != std::string::npos)
        d.eol = "\r\n";
    d.endsWithEol = content.empty() || content.back() == '\n';
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        size_t end = nl == std::string::npos ? content.size() : nl;
        std::string raw = content.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        d.lines.push_back(parseLine(raw));
        pos = end + 1;
    }
    return d;
}

std::string serialise(const Document& d) {
    std::string out;
    for (const Line& l : d.lines)
        out += l.text + d.eol;
    return out;
}

// Index of the first section header with this name, or -1.
long findSection(const Document& d, const std::string& section) {
    for (size_t i = 0; i < d.lines.size(); ++i)
        if (d.lines[i].kind == Line::Section && sameName(d.lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section that starts at header.
size_t sectionEnd(const Document& d, size_t header) {
    size_t i = header + 1;
    while (i < d.lines.size() && d.lines[i].kind != Line::Section)
        ++i;
    return i;
}

long findKey(const Document& d, size_t header, const std::string& key) {
    size_t end = sectionEnd(d, header);
    for (size_t i = header + 1; i < end; ++i)
        if (d.lines[i].kind == Line::Key && sameName(d.lines[i].name, key))
            return static_cast<long>(i);
    return -1;
}

// A value enclosed in one pair of matching quotes loses them.
std::string unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Section and key names folded for lookup, as sameName compares them.
std::string foldName(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// A file parsed for reading: the first section of each name with the first
// key of each name in it, and the value as written. Lines before any
// section and later sections of a name already seen are not read.
struct ReadIndex {
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;
};

std::string_view trimBlanksView(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the lines as parseLine does, keeping only what a read can ask for.
class IndexBuilder {
public:
    void line(std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string_view t = trimBlanksView(raw);
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            const std::string_view name =
                trimBlanksView(t.substr(1, close == std::string_view::npos ? close : close - 1));
            auto [it, isNew] = index_.sections.try_emplace(foldName(std::string(name)));
            current_ = isNew ? &it->second : nullptr;
            return;
        }
        const size_t eq = t.find('=');
        if (!current_ || eq == std::string_view::npos || eq == 0)
            return;
        current_->try_emplace(foldName(std::string(trimBlanksView(t.substr(0, eq)))),
                              trimBlanksView(t.substr(eq + 1)));
    }
    ReadIndex take() { return std::move(index_); }

private:
    ReadIndex index_;
    std::unordered_map<std::string, std::string>* current_ = nullptr;
};

// Why an open file was not read whole: the cause, and its words.
struct ReadFault {
    int err = 0;
    std::string why;
};

// Reads everything from an open file, within the bounds (a file may grow
// while it is read): the fault when a read fails or a bound is passed.
std::optional<ReadFault> readAll(int fd, std::string& content) {
    content.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadFault{errno, std::strerror(errno)};
        }
        if (content.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileBytes))
            return ReadFault{EFBIG, kTooLarge};
        content.append(buf, static_cast<size_t>(n));
    }
    // The last line needs no line end.
    const size_t lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) +
                         (!content.empty() && content.back() != '\n');
    if (lines > kMaxFileLines)
        return ReadFault{EFBIG, kTooManyLines};
    return std::nullopt;
}

// The index of an open file read to its end, or why it was not read.
std::optional<ReadFault> indexFile(int fd, ReadIndex& index) {
    std::string content;
    if (std::optional<ReadFault> fault = readAll(fd, content))
        return fault;
    IndexBuilder builder;
    std::string_view rest(content);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        builder.line(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    index = builder.take();
    return std::nullopt;
}

// What the profile function hands back: the value (or the default, whose
// trailing blanks it removes), cut to the buffer.
std::string profileString(const ReadIndex& idx, const std::string& section, const std::string& key,
                          const std::string& def) {
    std::string found;
    bool have = false;
    if (auto s = idx.sections.find(foldName(section)); s != idx.sections.end()) {
        if (auto k = s->second.find(foldName(key)); k != s->second.end()) {
            found = unquote(k->second);
            have = true;
        }
    }
    if (!have) {
        found = def;
        while (!found.empty() && isBlank(found.back()))
            found.pop_back();
    }
    if (found.size() > kMaxValueLength)
        found.resize(kMaxValueLength);
    return found;
}

// What tells that a file changed on disk: a write that replaces it gives it
// a new inode, an edit in place a new size or modification time.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    explicit FileStamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim) {}
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The last file parsed for reading. Every library that reads term.ini has
// its own copy of this module, and so of this kept file: each one finds a
// change made through another by the stamp.
struct KeptFile {
    std::string path;
    FileStamp stamp;
    ReadIndex index;
};

std::mutex gKeptMutex;
std::unique_ptr<KeptFile> gKept; // guarded by gKeptMutex
std::atomic<size_t> gReadParses{0};

// The run-time's number for a failed file operation.
int errorNumber(int err) {
    constexpr int kErrDeviceIO = 57;
    constexpr int kErrPermissionDenied = 70;
    return err == EACCES || err == EPERM ? kErrPermissionDenied : kErrDeviceIO;
}

std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the whole file through an exclusive temporary file in its folder,
// renamed over the target, so a crash never leaves a half-written term.ini.
void writeWholeFile(const std::string& path, const std::string& content, const char* source) {
    std::string tmpl = parentFolder(path) + "/.term-ini-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw zel::ZelError(zel::kErrPathNotFound, path + ": " + std::strerror(errno), source);
    struct stat st {};
    mode_t mode = (stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    fchmod(fd, mode);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = errno;
            close(fd);
            unlink(name.data());
            throw zel::ZelError(zel::kErrPathNotFound, path + ": " + std::strerror(err), source);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(name.data(), path.c_str()) != 0) {
        int err = errno;
        unlink(name.data());
        throw zel::ZelError(zel::kErrPathNotFound, path + ": " + std::strerror(err), source);
    }
}

// The file an edit rewrites: symbolic links are followed to the file they
// name at last, so that the links stay links and their target changes.
std::string resolveLinks(const std::string& path, const char* source) {
    constexpr int kMaxLinks = 40; // as the system's own resolution allows
    std::string p = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p; // a file, or nothing yet: written where it is named
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size())
            throw zel::ZelError(errorNumber(errno), path + ": the link cannot be read", source);
        const std::string target(buf.data(), static_cast<size_t>(n));
        p = target.front() == '/' ? target : parentFolder(p) + "/" + target;
    }
    throw zel::ZelError(zel::kErrPathNotFound, path + ": " + std::strerror(ELOOP), source);
}

// Reads the file for an edit. A missing file is an empty one; a file that
// is there but cannot be read whole stops the edit, since writing it back
// would throw away every line that was not read.
Document loadForEdit(const std::string& path, const char* source) {
    std::string content;
    struct stat st {};
    int openErr = 0;
    std::string why;
    const int fd = openSettingsFile(path, st, openErr, why);
    if (fd < 0) {
        if (openErr == ENOENT)
            return parse(content);
        throw zel::ZelError(errorNumber(openErr), path + ": " + why, source);
    }
    const std::optional<ReadFault> fault = readAll(fd, content);
    close(fd);
    if (fault)
        throw zel::ZelError(errorNumber(fault->err), path + ": " + fault->why, source);
    return parse(content);
}

void setKey(Document& d, const std::string& section, const std::string& key,
            const std::string& value) {
    long s = findSection(d, section);
    if (s < 0) {
        d.lines.push_back(parseLine("[" + section + "]"));
        d.lines.push_back(parseLine(key + "=" + value));
        return;
    }
    long k = findKey(d, static_cast<size_t>(s), key);
    if (k >= 0) {
        // Keep the key's own spelling; only the value changes.
        Line& l = d.lines[static_cast<size_t>(k)];
        l = parseLine(l.name + "=" + value);
        return;
    }
    // A new key goes after the section's last non-empty line.
    size_t end = sectionEnd(d, static_cast<size_t>(s));
    size_t at = end;
    while (at > static_cast<size_t>(s) + 1 && trimBlanks(d.lines[at - 1].text).empty())
        --at;
    d.lines.insert(d.lines.begin() + static_cast<long>(at), parseLine(key + "=" + value));
}

// " holds the control byte 0xNN" for the first control byte of a text.
std::optional<std::string> controlByteIn(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", b);
            return std::string(" holds the control byte ") + hex;
        }
    }
    return std::nullopt;
}

// Why a section or key name cannot be written as it is read back: a control
// byte would break its line, the blanks around it are not read, and the
// reader ends it at its first ender ("]" for a section, "=" for a key).
std::optional<std::string> badName(const std::string& name, const std::string& what, char ender) {
    if (auto held = controlByteIn(name))
        return what + *held;
    if (!name.empty() && (isBlank(name.front()) || isBlank(name.back())))
        return what + " begins or ends with a blank";
    if (name.find(ender) != std::string::npos)
        return what + " holds \"" + ender + "\", which ends it";
    return std::nullopt;
}

// Why a key cannot be written so that a read gives back what was written,
// or nothing when it can.
std::optional<std::string> unwritable(const std::string& section, const std::string& key,
                                      const std::string& value) {
    if (auto why = badName(section, "the section name", ']'))
        return why;
    if (key.empty())
        return "the key name is empty";
    if (auto why = badName(key, "the key name", '='))
        return why;
    if (key.front() == '[')
        return "the key name begins with \"[\", which makes its line a section";
    if (auto held = controlByteIn(value))
        return "the value" + *held + ", which a settings file cannot hold";
    if (!value.empty() && value.front() == ' ')
        return "the value begins with a blank, which is not read back";
    if (value.size() > kMaxValueLength)
        return "the value is longer than " + std::to_string(kMaxValueLength) +
               " bytes, which is all that is read back";
    return std::nullopt;
}

// The value as written for a write that is allowed: one the reader would
// change (enclosed in a pair of quotes, or ending in blanks) goes inside one
// more pair of double quotes, which the reader removes. Throws the reason a
// write is refused, before anything is written.
std::string writableValue(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value, const char* source) {
    if (std::optional<std::string> why = unwritable(section, key, value))
        throw zel::ZelError(zel::kErrInvalidCall, file + ": " + *why, source);
    const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                          value.back() == value.front();
    const bool endsInBlank = !value.empty() && value.back() == ' ';
    return enclosed || endsInBlank ? '"' + value + '"' : value;
}

} // namespace

size_t ReadParseCount() {
    return gReadParses.load();
}

namespace {

// Opens a file for reading keys: the descriptor, or -1 when the file is not
// there to read. Only a missing file in an existing folder is an error (53,
// raised with the source given, after onMissing has run); a folder where the
// file should be, a missing folder or no permission give -1 quietly. st
// receives the open file's status.
template <typename OnMissing>
int openForReading(const std::string& sFile, const char* source, struct stat& st,
                   OnMissing onMissing) {
    int err = 0;
    std::string why;
    const int fd = openSettingsFile(sFile, st, err, why);
    if (fd < 0) {
        struct stat folder {};
        const bool folderExists =
            stat(parentFolder(sFile).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
        if (err == ENOENT && folderExists && !sFile.empty()) {
            onMissing();
            throw zel::ZelError(zel::kErrFileNotFound, sFile + " not Found", source);
        }
    }
    return fd;
}

// The keys of an open file: the kept index when the file has not changed on
// disk since it was last parsed, else the file parsed now and kept. A file
// that cannot be read whole gives no keys this time and is not kept (fresh
// holds them then, and fault why). Called with gKeptMutex held.
const ReadIndex& indexOf(const std::string& sFile, int fd, const struct stat& st,
                         std::unique_ptr<KeptFile>& fresh, std::optional<ReadFault>& fault) {
    const FileStamp stamp(st);
    if (gKept && gKept->path == sFile && gKept->stamp == stamp)
        return gKept->index;
    ReadIndex index;
    fault = indexFile(fd, index);
    ++gReadParses;
    fresh =
        std::make_unique<KeptFile>(KeptFile{sFile, stamp, fault ? ReadIndex{} : std::move(index)});
    if (fault)
        return fresh->index;
    gKept = std::move(fresh);
    return gKept->index;
}

// One key of an open file, as the profile function reads it; with a fault
// when the file could not be read whole (the value is the default then).
struct KeyRead {
    std::string value;
    std::optional<ReadFault> fault;
};

KeyRead keyOfOpenFile(const std::string& sFile, int fd, const struct stat& st,
                      const std::string& sSection, const std::string& sKey,
                      const std::string& sDefault) {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    std::unique_ptr<KeptFile> fresh;
    std::optional<ReadFault> fault;
    const ReadIndex& index = indexOf(sFile, fd, st, fresh, fault);
    close(fd);
    // The caller's buffer is trimmed of blanks at both ends up to the NUL the
    // profile function wrote: leading blanks go, trailing blanks stay.
    return {trimLeadingBlanks(profileString(index, sSection, sKey, sDefault)), std::move(fault)};
}

// What ask makes of the file's read index (the kept one while the file is
// unchanged); false, without asking, when the file cannot be opened.
bool askIndex(const std::string& sFile, const std::function<bool(const ReadIndex&)>& ask) {
    struct stat st {};
    int err = 0;
    std::string why;
    const int fd = openSettingsFile(sFile, st, err, why);
    if (fd < 0)
        return false;
    std::lock_guard<std::mutex> lock(gKeptMutex);
    std::unique_ptr<KeptFile> fresh;
    std::optional<ReadFault> fault;
    const ReadIndex& index = indexOf(sFile, fd, st, fresh, fault);
    close(fd);
    return ask(index);
}

// Whether the key is in the file already with exactly this value as written
// (blanks around it aside), so that writing it would change nothing.
bool holdsValue(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                const std::string& sValue) {
    return askIndex(sFile, [&](const ReadIndex& index) {
        const auto sec = index.sections.find(foldName(sSection));
        if (sec == index.sections.end())
            return false;
        const auto key = sec->second.find(foldName(sKey));
        return key != sec->second.end() && key->second == sValue;
    });
}

} // namespace

bool HasSection(const std::string& sFile, const std::string& sSection) {
    try {
        return askIndex(sFile, [&](const ReadIndex& index) {
            return index.sections.count(foldName(sSection)) > 0;
        });
    } catch (const std::exception&) {
        // Out of memory, or the lock refused: as a file that cannot be read.
        return false;
    }
}

void ReadIni(const std::string& sFile, const std::string& sSection, const std::string& sKey,
             std::string& sValue, const std::string& sDefault) {
    // Any failure but a missing file leaves the value as it was passed in.
    struct stat st {};
    const int fd = openForReading(sFile, "IniFile::ReadIni", st, [&] { sValue = sDefault; });
    if (fd < 0)
        return;
    sValue = keyOfOpenFile(sFile, fd, st, sSection, sKey, sDefault).value;
}

std::optional<std::string> ReadIniIfThere(const std::string& sFile, const std::string& sSection,
                                          const std::string& sKey, const std::string& sDefault,
                                          const ReadFailure& onFailure) {
    const char* source = "IniFile::ReadIniOr";
    auto failed = [&](int err, const std::string& why) -> std::optional<std::string> {
        if (onFailure)
            onFailure(zel::ZelError(errorNumber(err), sFile + ": " + why, source));
        return std::nullopt;
    };
    try {
        struct stat st {};
        int err = 0;
        std::string why;
        const int fd = openSettingsFile(sFile, st, err, why);
        if (fd < 0) {
            // No file, or no folder for it: nothing to read, and nothing wrong.
            if (err == ENOENT || sFile.empty())
                return std::nullopt;
            return failed(err, why);
        }
        KeyRead key = keyOfOpenFile(sFile, fd, st, sSection, sKey, sDefault);
        return key.fault ? failed(key.fault->err, key.fault->why)
                         : std::optional<std::string>(std::move(key.value));
    } catch (const std::exception& e) {
        // Out of memory, or the lock refused: told as any other failure.
        if (onFailure)
            onFailure(zel::ZelError(-1, e.what(), source));
    }
    return std::nullopt;
}

std::string ReadIniOr(const std::string& sFile, const std::string& sSection,
                      const std::string& sKey, const std::string& sDefault,
                      const ReadFailure& onFailure) {
    return ReadIniIfThere(sFile, sSection, sKey, sDefault, onFailure).value_or(sDefault);
}

void WriteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey,
              const std::string& sValue) {
    const char* source = "IniFile::WriteIni";
    const std::string written = writableValue(sFile, sSection, sKey, sValue, source);
    // A key that holds the value already is not written again: the file
    // keeps its time, and the other libraries' copies need not read it again.
    if (holdsValue(sFile, sSection, sKey, written))
        return;
    const std::string file = resolveLinks(sFile, source);
    Document d = loadForEdit(file, source);
    setKey(d, sSection, sKey, written);
    writeWholeFile(file, serialise(d), source);
}

void DeleteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey) {
    const char* source = "IniFile::DeleteIni";
    writableValue(sFile, sSection, sKey, "", source);
    const std::string file = resolveLinks(sFile, source);
    Document d = loadForEdit(file, source);
    setKey(d, sSection, sKey, "");
    writeWholeFile(file, serialise(d), source);
}

void DeleteIniKey(const std::string& sFile, const std::string& sSection, const std::string& sKey) {
    const char* source = "IniFile::DeleteIniKey";
    const std::string file = resolveLinks(sFile, source);
    Document d = loadForEdit(file, source);
    const long s = findSection(d, sSection);
    if (s < 0)
        return;
    const long k = findKey(d, static_cast<size_t>(s), sKey);
    if (k < 0)
        return;
    d.lines.erase(d.lines.begin() + k);
    writeWholeFile(file, serialise(d), source);
}

std::vector<IniKeyValue> ReadIniSection(const std::string& sFile, const std::string& sSection) {
    std::vector<IniKeyValue> keys;
    struct stat st {};
    const int fd = openForReading(sFile, "IniFile::ReadIniSection", st, [] {});
    if (fd < 0)
        return keys;
    std::string content;
    const std::optional<ReadFault> fault = readAll(fd, content);
    close(fd);
    if (fault)
        return keys;
    const Document d = parse(content);
    const long s = findSection(d, sSection);
    if (s < 0)
        return keys;
    const size_t end = sectionEnd(d, static_cast<size_t>(s));
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (d.lines[i].kind == Line::Key)
            keys.emplace_back(d.lines[i].name, d.lines[i].value);
    return keys;
}

void DeleteIniAll(const std::string& sFile, const std::string& sSection) {
    const char* source = "IniFile::DeleteIniAll";
    const std::string file = resolveLinks(sFile, source);
    Document d = loadForEdit(file, source);
    long s = findSection(d, sSection);
    if (s < 0)
        return;
    size_t end = sectionEnd(d, static_cast<size_t>(s));
    d.lines.erase(d.lines.begin() + s, d.lines.begin() + static_cast<long>(end));
    writeWholeFile(file, serialise(d), source);
}

} // namespace zel::IniFile
