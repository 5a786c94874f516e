#include "platform/workbook/XmlSplitter.h"

#include <algorithm>
#include <cstring>

namespace zel::workbook {

namespace {

constexpr size_t npos = std::string::npos;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view localName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

XmlSplitter::XmlSplitter(std::vector<std::string> container, size_t runBytes, Run run)
    : container_(std::move(container)), runBytes_(runBytes), run_(std::move(run)) {}

void XmlSplitter::feed(std::string_view bytes) {
    if (state_ == State::Tail || state_ == State::Whole) {
        rest_.append(bytes);
        return;
    }
    if (state_ == State::Broken)
        return;
    compact();
    buf_.append(bytes);
    if (state_ == State::Start) {
        if (buf_.size() < 4)
            return;
        // Another encoding shows in the first bytes: its byte-order mark,
        // or NUL bytes (UTF-16 or UTF-32 without one).
        const auto* b = reinterpret_cast<const unsigned char*>(buf_.data());
        if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE) ||
            std::memchr(b, 0, 4)) {
            state_ = State::Whole;
            rest_ = std::move(buf_);
            buf_.clear();
            return;
        }
        state_ = State::Head;
    }
    scan();
}

std::string XmlSplitter::finish() {
    switch (state_) {
    case State::Start:
    case State::Head:
        rest_ = std::move(buf_); // the element was never opened: all is rest
        break;
    case State::Inside:
        rest_.append(buf_, start_); // the part ended inside the element
        break;
    default:
        break;
    }
    buf_.clear();
    return std::move(rest_);
}

void XmlSplitter::emitRun(size_t end) {
    // One buffer serves every run, so that runs cost no allocation.
    run_buffer_.assign(buf_, start_, end - start_);
    start_ = end;
    run_(run_buffer_);
}

void XmlSplitter::compact() {
    if (start_ == 0)
        return;
    buf_.erase(0, start_);
    pos_ -= start_;
    if (pendingAt_ != npos) {
        pendingAt_ -= start_;
        pendingScanned_ -= start_;
    }
    start_ = 0;
}

void XmlSplitter::scan() {
    while (state_ == State::Head || state_ == State::Inside) {
        const size_t lt = buf_.find('<', pos_);
        if (lt == npos) {
            pos_ = buf_.size();
            return;
        }
        pos_ = lt;
        Token t;
        if (!token(pos_, t))
            return;
        if (t.kind == Kind::Doctype) {
            // Before the root it may declare what the splitter does not
            // follow: the part is parsed whole. Anywhere else it is not
            // well-formed.
            if (state_ == State::Head) {
                state_ = State::Whole;
                rest_ = std::move(buf_);
            } else {
                state_ = State::Broken;
            }
            buf_.clear();
            return;
        }
        if (state_ == State::Head) {
            if (t.kind == Kind::Start && !t.selfClosing) {
                if (matched_ == depth_ && depth_ < container_.size() &&
                    localName(t.name) == container_[depth_])
                    ++matched_;
                ++depth_;
                if (matched_ == container_.size()) {
                    // The element is open: what came before is the rest's
                    // beginning, and the children follow.
                    rest_ = buf_.substr(0, t.end);
                    buf_.erase(0, t.end);
                    pos_ = 0;
                    inner_ = 0;
                    state_ = State::Inside;
                    continue;
                }
            } else if (t.kind == Kind::End) {
                depth_ = depth_ > 0 ? depth_ - 1 : 0;
                matched_ = std::min(matched_, depth_);
            } else if (t.kind == Kind::Other && declaresOtherEncoding(pos_, t.end)) {
                state_ = State::Whole;
                rest_ = std::move(buf_);
                buf_.clear();
                return;
            }
            pos_ = t.end;
            continue;
        }
        if (t.kind == Kind::End && inner_ == 0) {
            // The element's end: the last run, then the rest from here on.
            if (pos_ > start_)
                emitRun(pos_);
            rest_.append(buf_, pos_);
            buf_.clear();
            start_ = 0;
            state_ = State::Tail;
            return;
        }
        if (t.kind == Kind::Start && !t.selfClosing)
            ++inner_;
        else if (t.kind == Kind::End)
            --inner_;
        pos_ = t.end;
        if (inner_ == 0 && pos_ - start_ >= runBytes_)
            emitRun(pos_);
    }
}

bool XmlSplitter::token(size_t at, Token& t) {
    const char* s = buf_.data();
    const size_t n = buf_.size();
    const bool resumed = pendingAt_ == at;
    // 1: the token starts with the marker; 0: it does not; -1: too few
    // bytes yet to tell.
    auto startsWith = [&](const char* marker) {
        for (size_t i = 0; marker[i]; ++i) {
            if (at + i >= n)
                return -1;
            if (s[at + i] != marker[i])
                return 0;
        }
        return 1;
    };
    auto stop = [&](size_t scanned, char quote, int brackets) {
        pendingAt_ = at;
        pendingScanned_ = scanned;
        pendingQuote_ = quote;
        pendingBrackets_ = brackets;
        return false;
    };
    // The end of a token closed by a fixed text.
    auto closedBy = [&](const char* close, size_t from, Kind kind) {
        const size_t len = std::strlen(close);
        const size_t start =
            resumed ? std::max(from, pendingScanned_ >= len ? pendingScanned_ - len + 1 : from)
                    : from;
        const size_t found = buf_.find(close, start);
        if (found == npos)
            return stop(n, 0, 0);
        pendingAt_ = npos;
        t.kind = kind;
        t.end = found + len;
        return true;
    };
    // The end of a tag: the first ">" outside quoted values.
    auto tagEnd = [&](size_t from) -> size_t {
        size_t i = resumed ? pendingScanned_ : from;
        char quote = resumed ? pendingQuote_ : 0;
        for (; i < n; ++i) {
            const char c = s[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        stop(n, quote, 0);
        return npos;
    };
    auto nameFrom = [&](size_t from) {
        size_t e = from;
        while (e < n && !isSpace(s[e]) && s[e] != '>' && s[e] != '/')
            ++e;
        return std::string_view(s + from, e - from);
    };

    int r = startsWith("<!--");
    if (r < 0)
        return false;
    if (r > 0)
        return closedBy("-->", at + 4, Kind::Other);
    r = startsWith("<![CDATA[");
    if (r < 0)
        return false;
    if (r > 0)
        return closedBy("]]>", at + 9, Kind::Other);
    if ((r = startsWith("<!")) != 0) {
        if (r < 0)
            return false;
        t.kind = Kind::Doctype;
        t.end = at + 2;
        return true;
    }
    if ((r = startsWith("<?")) != 0)
        return r > 0 && closedBy("?>", at + 2, Kind::Other);
    if ((r = startsWith("</")) != 0) {
        if (r < 0)
            return false;
        const size_t end = tagEnd(at + 2);
        if (end == npos)
            return false;
        pendingAt_ = npos;
        t.kind = Kind::End;
        t.end = end;
        t.name = nameFrom(at + 2);
        return true;
    }
    const size_t end = tagEnd(at + 1);
    if (end == npos)
        return false;
    pendingAt_ = npos;
    t.kind = Kind::Start;
    t.end = end;
    t.name = nameFrom(at + 1);
    t.selfClosing = end >= at + 3 && s[end - 2] == '/';
    return true;
}

bool XmlSplitter::declaresOtherEncoding(size_t at, size_t end) const {
    // Only the declaration that opens the part counts (after a UTF-8
    // byte-order mark, if any).
    const bool first = at == 0 || (at == 3 && buf_.compare(0, 3, "\xEF\xBB\xBF") == 0);
    if (!first || buf_.compare(at, 5, "<?xml") != 0 || end < at + 6 || !isSpace(buf_[at + 5]))
        return false;
    const std::string_view decl(buf_.data() + at, end - at);
    const size_t key = decl.find("encoding");
    if (key == npos)
        return false;
    size_t i = key + 8;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return true; // not a declaration the splitter can read: parsed whole
    ++i;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return true;
    const size_t close = decl.find(decl[i], i + 1);
    if (close == npos)
        return true;
    const std::string_view name = decl.substr(i + 1, close - i - 1);
    return !equalNoCase(name, "utf-8") && !equalNoCase(name, "utf8");
}

} // namespace zel::workbook
