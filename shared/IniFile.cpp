#include "shared/IniFile.h"

#include "shared/IniIndexTable.h"
#include "shared/ZelError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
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
// few kilobytes; these bounds keep what the index parses and keeps small,
// and every read of the file short.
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

// The index of a file's text.
ReadIndex indexText(std::string_view rest) {
    IndexBuilder builder;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        builder.line(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    return builder.take();
}

// The index of an open file read to its end, or why it was not read.
std::optional<ReadFault> indexFile(int fd, ReadIndex& index) {
    std::string content;
    if (std::optional<ReadFault> fault = readAll(fd, content))
        return fault;
    index = indexText(content);
    return std::nullopt;
}

// What the profile function hands back: the value (or the default, whose
// trailing blanks it removes), cut to the buffer.
std::string profileString(const std::optional<std::string>& asWritten, const std::string& def) {
    std::string found;
    if (asWritten) {
        found = unquote(*asWritten);
    } else {
        found = def;
        while (!found.empty() && isBlank(found.back()))
            found.pop_back();
    }
    if (found.size() > kMaxValueLength)
        found.resize(kMaxValueLength);
    return found;
}

// What tells that a file changed on disk: a write that replaces it gives it
// a new inode, an edit in place a new size or modification time. The file
// is known by its stamp alone, whatever path names it: the libraries need
// not spell the path alike to share what was parsed.
IndexStamp stampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

bool sameStamp(const IndexStamp& a, const IndexStamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeSec == b.mtimeSec &&
           a.mtimeNsec == b.mtimeNsec;
}

// The last file parsed for reading, with the stamp it had.
struct KeptFile {
    IndexStamp stamp;
    ReadIndex index;
};

// This copy's own index: the program's copy hands it to every library
// through the table below; a copy inside a process without the program
// reads through it alone. It is made once and never destroyed, so that a
// worker thread still reading as the process ends never finds it gone.
struct OwnIndex {
    std::mutex mutex;
    std::unique_ptr<KeptFile> kept; // guarded by mutex
    std::atomic<uint64_t> builds{0};
};

OwnIndex& ownIndex() {
    static OwnIndex* const index = new OwnIndex;
    return *index;
}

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
// Gives the stamp of what was written, taken before it is renamed.
IndexStamp writeWholeFile(const std::string& path, const std::string& content, const char* source) {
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
    struct stat written {};
    const bool stamped = fstat(fd, &written) == 0;
    if (close(fd) != 0 || rename(name.data(), path.c_str()) != 0) {
        int err = errno;
        unlink(name.data());
        throw zel::ZelError(zel::kErrPathNotFound, path + ": " + std::strerror(err), source);
    }
    // Without a stamp the kept text is never taken for the file's, and the
    // next read parses the file.
    return stamped ? stampOf(written) : IndexStamp{};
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

namespace {

// Copies words into an answer, cut to fit.
void tellWhy(IndexAnswer& answer, const char* words) {
    std::snprintf(answer.why, sizeof answer.why, "%s", words ? words : "");
}

// Answers one question from this copy's own index, building it from the
// open file when the kept one is of another stamp. A file that cannot be
// read whole answers as unreadable and is not kept.
void ownLookup(const IndexLookup* q, IndexAnswer* answer) noexcept {
    try {
        OwnIndex& own = ownIndex();
        std::lock_guard<std::mutex> lock(own.mutex);
        if (!own.kept || !sameStamp(own.kept->stamp, q->stamp)) {
            ReadIndex index;
            const std::optional<ReadFault> fault = indexFile(q->fd, index);
            ++own.builds;
            if (fault) {
                answer->found = kUnreadable;
                answer->err = fault->err;
                tellWhy(*answer, fault->why.c_str());
                return;
            }
            own.kept = std::make_unique<KeptFile>(KeptFile{q->stamp, std::move(index)});
        }
        const auto& sections = own.kept->index.sections;
        const auto sec = sections.find(foldName(std::string(q->section.data, q->section.size)));
        answer->found = sec == sections.end() ? kNoSection : kNoKey;
        if (sec == sections.end() || !q->key.data)
            return;
        const auto key = sec->second.find(foldName(std::string(q->key.data, q->key.size)));
        if (key == sec->second.end())
            return;
        answer->found = kKeyFound;
        q->value(q->sink, key->second.data(), key->second.size());
    } catch (const std::exception& e) {
        answer->found = kFailed;
        tellWhy(*answer, e.what());
    } catch (...) {
        answer->found = kFailed;
        tellWhy(*answer, "the settings index failed");
    }
}

// Runs an edit with this copy's own index held, then keeps what it wrote.
void ownEdit(const IndexEdit* edit, IndexAnswer* answer) noexcept {
    try {
        OwnIndex& own = ownIndex();
        std::lock_guard<std::mutex> lock(own.mutex);
        IndexBytes written{};
        IndexStamp stamp{};
        if (!edit->run(edit->context, &written, &stamp))
            return;
        // What was kept is of the file before the edit: it goes first, so
        // that the two are never held at once.
        own.kept.reset();
        try {
            ReadIndex index = indexText(std::string_view(written.data, written.size));
            own.kept = std::make_unique<KeptFile>(KeptFile{stamp, std::move(index)});
            ++own.builds;
        } catch (const std::exception&) {
            // The edit was made all the same: without its text kept, the
            // next read parses the file.
            own.kept.reset();
        }
    } catch (const std::exception& e) {
        answer->found = kFailed;
        tellWhy(*answer, e.what());
    } catch (...) {
        answer->found = kFailed;
        tellWhy(*answer, "the settings index failed");
    }
}

uint64_t ownBuilds() noexcept {
    return ownIndex().builds.load();
}

// The index every read and edit of this copy goes through: the program's
// when this copy runs inside it and it is of this version, else this copy's
// own.
const IndexTable& indexTable() {
    static const IndexTable* const table = [] {
        using Entry = const IndexTable* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kSharedIndexSymbol))) {
            const IndexTable* program = entry();
            if (program && program->version == kIndexTableVersion &&
                program->size >= sizeof(IndexTable))
                return program;
        }
        return &OwnIndexTable();
    }();
    return *table;
}

// What the index holds for one key of an open file (or, without a key,
// whether it holds the section). Throws what the index could not do.
struct Found {
    int32_t found = kNoSection;
    std::string value; // as written, when found is kKeyFound
    std::optional<ReadFault> fault;
};

Found lookUp(int fd, const struct stat& st, const std::string& section, const std::string* key) {
    struct Sink {
        std::string value;
        bool failed = false;
    } sink;
    IndexLookup q{stampOf(st),
                  fd,
                  {section.data(), section.size()},
                  {key ? key->data() : nullptr, key ? key->size() : 0},
                  [](void* to, const char* data, size_t size) noexcept {
                      auto* s = static_cast<Sink*>(to);
                      try {
                          s->value.assign(data, size);
                      } catch (const std::exception&) {
                          s->failed = true;
                      }
                  },
                  &sink};
    IndexAnswer answer{};
    indexTable().lookup(&q, &answer);
    if (answer.found == kFailed)
        throw std::runtime_error(answer.why);
    if (sink.failed)
        throw std::bad_alloc();
    Found found{answer.found, std::move(sink.value), std::nullopt};
    if (answer.found == kUnreadable)
        found.fault = ReadFault{answer.err, answer.why};
    return found;
}

// An edit of a file made with the index held: edit reads, changes and
// writes the file and gives the text written with its stamp, or nothing
// when it wrote nothing. What it throws is thrown here, once the index is
// let go.
struct Written {
    std::string text;
    IndexStamp stamp{};
};

void editThroughIndex(const std::function<std::optional<Written>()>& edit) {
    struct Context {
        const std::function<std::optional<Written>()>& edit;
        std::optional<Written> written;
        std::exception_ptr error;
    } context{edit, std::nullopt, nullptr};
    IndexEdit e{[](void* to, IndexBytes* text, IndexStamp* stamp) noexcept -> int32_t {
                    auto* c = static_cast<Context*>(to);
                    try {
                        c->written = c->edit();
                    } catch (...) {
                        c->error = std::current_exception();
                        return 0;
                    }
                    if (!c->written)
                        return 0;
                    *text = {c->written->text.data(), c->written->text.size()};
                    *stamp = c->written->stamp;
                    return 1;
                },
                &context};
    IndexAnswer answer{};
    indexTable().edit(&e, &answer);
    if (context.error)
        std::rethrow_exception(context.error);
    if (answer.found == kFailed)
        throw std::runtime_error(answer.why);
}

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

// Closes a descriptor at the end of its scope.
struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

// One key of an open file, as the profile function reads it; with a fault
// when the file could not be read whole (the value is the default then).
struct KeyRead {
    std::string value;
    std::optional<ReadFault> fault;
};

KeyRead keyOfOpenFile(int fd, const struct stat& st, const std::string& sSection,
                      const std::string& sKey, const std::string& sDefault) {
    const FdCloser closer{fd};
    Found found = lookUp(fd, st, sSection, &sKey);
    std::optional<std::string> asWritten;
    if (found.found == kKeyFound)
        asWritten = std::move(found.value);
    // The caller's buffer is trimmed of blanks at both ends up to the NUL the
    // profile function wrote: leading blanks go, trailing blanks stay.
    return {trimLeadingBlanks(profileString(asWritten, sDefault)), std::move(found.fault)};
}

// What the index holds for a key of the file (the kept one while the file is
// unchanged); nothing found when the file cannot be opened or read.
Found findInFile(const std::string& sFile, const std::string& sSection, const std::string* sKey) {
    struct stat st {};
    int err = 0;
    std::string why;
    const int fd = openSettingsFile(sFile, st, err, why);
    if (fd < 0)
        return {};
    const FdCloser closer{fd};
    return lookUp(fd, st, sSection, sKey);
}

// Whether the key is in the file already with exactly this value as written
// (blanks around it aside), so that writing it would change nothing.
bool holdsValue(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                const std::string& sValue) {
    const Found found = findInFile(sFile, sSection, &sKey);
    return found.found == kKeyFound && found.value == sValue;
}

} // namespace

const IndexTable& OwnIndexTable() {
    static const IndexTable table{kIndexTableVersion, sizeof(IndexTable), ownLookup, ownEdit,
                                  ownBuilds};
    return table;
}

size_t ReadParseCount() {
    return static_cast<size_t>(indexTable().builds());
}

bool HasSection(const std::string& sFile, const std::string& sSection) {
    try {
        // Asked without a key, the index answers kNoKey when the section is
        // there.
        return findInFile(sFile, sSection, nullptr).found == kNoKey;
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
    sValue = keyOfOpenFile(fd, st, sSection, sKey, sDefault).value;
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
        KeyRead key = keyOfOpenFile(fd, st, sSection, sKey, sDefault);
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

namespace {

// Reads the file an edit rewrites (following links), lets change make its
// edit, and writes the file back when change says it changed: all with the
// index held, so that no other edit in the process comes between the read
// and the write, and every reader has the text written at once.
void editFile(const std::string& sFile, const char* source,
              const std::function<bool(Document&)>& change) {
    editThroughIndex([&]() -> std::optional<Written> {
        const std::string file = resolveLinks(sFile, source);
        Document d = loadForEdit(file, source);
        if (!change(d))
            return std::nullopt;
        Written written{serialise(d)};
        written.stamp = writeWholeFile(file, written.text, source);
        return written;
    });
}

} // namespace

void WriteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey,
              const std::string& sValue) {
    const char* source = "IniFile::WriteIni";
    const std::string written = writableValue(sFile, sSection, sKey, sValue, source);
    // A key that holds the value already is not written again: the file
    // keeps its time, and nothing needs to read it again.
    if (holdsValue(sFile, sSection, sKey, written))
        return;
    editFile(sFile, source, [&](Document& d) {
        setKey(d, sSection, sKey, written);
        return true;
    });
}

void DeleteIni(const std::string& sFile, const std::string& sSection, const std::string& sKey) {
    const char* source = "IniFile::DeleteIni";
    writableValue(sFile, sSection, sKey, "", source);
    editFile(sFile, source, [&](Document& d) {
        setKey(d, sSection, sKey, "");
        return true;
    });
}

void DeleteIniKey(const std::string& sFile, const std::string& sSection, const std::string& sKey) {
    editFile(sFile, "IniFile::DeleteIniKey", [&](Document& d) {
        const long s = findSection(d, sSection);
        const long k = s < 0 ? -1 : findKey(d, static_cast<size_t>(s), sKey);
        if (k < 0)
            return false;
        d.lines.erase(d.lines.begin() + k);
        return true;
    });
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
    editFile(sFile, "IniFile::DeleteIniAll", [&](Document& d) {
        const long s = findSection(d, sSection);
        if (s < 0)
            return false;
        const size_t end = sectionEnd(d, static_cast<size_t>(s));
        d.lines.erase(d.lines.begin() + s, d.lines.begin() + static_cast<long>(end));
        return true;
    });
}

} // namespace zel::IniFile
