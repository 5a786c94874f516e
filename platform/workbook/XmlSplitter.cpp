/*
 * Streams an XML part through a state machine. feed appends bytes to buf_, scan finds each "<",
 * and token reads one whole token, pausing and resuming when the bytes run short; outside or
 * inside then acts on it according to state_. In Head, the bytes before the container are copied
 * to rest_ while depth_ and matched_ follow the path in container_. openContainer switches to
 * Inside, where the children are cut into runs at child boundaries and handed to run_; the
 * container's end tag switches to Tail, which is copied to the rest again. compact drops finished
 * bytes from buf_'s front before each feed and shifts every offset, limits_ counters refuse a part
 * that passes a bound, and finish returns rest_.
 */
#include "platform/workbook/XmlSplitter.h"

#include <algorithm>
#include <cstring>

namespace zel::workbook {

namespace {

constexpr size_t npos = std::string::npos;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "x:row" gives "row", so container and keep names match whatever prefix the part uses.
std::string_view localName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

// Folds only ASCII letters.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

// Unset keep_ keeps every child, and Limits{} sets every bound to kNone.
XmlSplitter::XmlSplitter(std::vector<std::string> container, size_t runBytes, Run run)
    : XmlSplitter(Shape{std::move(container), std::nullopt}, runBytes, std::move(run), Limits{}) {}

XmlSplitter::XmlSplitter(Shape shape, size_t runBytes, Run run, Limits limits)
    : container_(std::move(shape.container)), keep_(std::move(shape.keep)), limits_(limits),
      runBytes_(runBytes), run_(std::move(run)) {}

void XmlSplitter::feed(std::string_view bytes) {
    // Whole: bytes only accumulate, up to wholeBytes.
    if (state_ == State::Whole) {
        rest_.append(bytes);
        if (rest_.size() > limits_.wholeBytes)
            refuse(Bound::WholeBytes);
        return;
    }
    // After Broken or Refused, further bytes are dropped.
    if (state_ == State::Broken || state_ == State::Refused)
        return;
    // Compacting before appending keeps buf_ to the bytes still needed.
    compact();
    buf_.append(bytes);
    if (state_ == State::Start) {
        // The encoding test needs four bytes; a shorter part is handled by finish.
        if (buf_.size() < 4)
            return;
        // Another encoding shows in the first bytes: its byte-order mark,
        // or NUL bytes (UTF-16 or UTF-32 without one).
        const auto* b = reinterpret_cast<const unsigned char*>(buf_.data());
        // A UTF-32BE mark (00 00 FE FF) is caught by the NUL test; the UTF-8 mark has no NUL and
        // goes on to Head as ordinary bytes.
        if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE) ||
            std::memchr(b, 0, 4)) {
            takeWhole();
            return;
        }
        state_ = State::Head;
    }
    scan();
}

std::string XmlSplitter::finish() {
    switch (state_) {
    case State::Start:
        // Fewer than four bytes ever came: they are the rest, unscanned.
        rest_ = std::move(buf_);
        break;
    case State::Head:
    case State::Tail:
        // A part that ends inside a child left out ends inside the root
        // too: the rest is then not well-formed either.
        if (!skipping_)
            rest_.append(buf_, copied_);
        break;
    case State::Inside:
        // Bytes from start_ on were never given out as a run, so they join the rest, which then
        // ends inside the container.
        rest_.append(buf_, start_); // the part ended inside the element
        break;
    default:
        break;
    }
    buf_.clear();
    return std::move(rest_);
}

void XmlSplitter::takeWhole() {
    // In Start copied_ is still 0, so every byte so far goes to the rest.
    rest_.append(buf_, copied_);
    buf_.clear();
    state_ = State::Whole;
    if (rest_.size() > limits_.wholeBytes)
        refuse(Bound::WholeBytes);
}

void XmlSplitter::refuse(Bound bound) {
    refused_ = bound;
    state_ = State::Refused;
    // Swapping with an empty string frees the memory; clear would keep the capacity.
    std::string().swap(buf_);
    std::string().swap(rest_);
    std::string().swap(run_buffer_);
}

// Returns false after refusing, so every caller must stop handling the token.
bool XmlSplitter::countRest(uint64_t nodes) {
    restNodes_ += nodes;
    if (restNodes_ <= limits_.restNodes)
        return true;
    refuse(Bound::RestNodes);
    return false;
}

bool XmlSplitter::kept(std::string_view name) const {
    return !keep_ || std::find(keep_->begin(), keep_->end(), localName(name)) != keep_->end();
}

void XmlSplitter::emitRun(size_t end) {
    // One buffer serves every run, so that runs cost no allocation.
    run_buffer_.assign(buf_, start_, end - start_);
    start_ = end;
    run_(run_buffer_);
}

void XmlSplitter::compact() {
    // Head and Tail: what is scanned goes to the rest now (or is left out).
    if (state_ == State::Head || state_ == State::Tail) {
        if (!skipping_)
            rest_.append(buf_, copied_, pos_ - copied_);
        copied_ = pos_;
    }
    // Inside, bytes before start_ were given out in runs; in Head and Tail, bytes before copied_
    // are in the rest. Either offset becomes 0.
    size_t& from = state_ == State::Inside ? start_ : copied_;
    if (from == 0)
        return;
    buf_.erase(0, from);
    consumed_ += from;
    pos_ -= from;
    // A paused token's offsets shift with the buffer, so token resumes at the same byte.
    if (pendingAt_ != npos) {
        pendingAt_ -= from;
        pendingScanned_ -= from;
    }
    from = 0;
}

void XmlSplitter::scan() {
    while (state_ == State::Head || state_ == State::Inside || state_ == State::Tail) {
        const size_t lt = buf_.find('<', pos_);
        if (lt == npos) {
            // Text between tags is passed over; the next feed searches only the new bytes.
            pos_ = buf_.size();
            return;
        }
        pos_ = lt;
        Token t;
        // The token is incomplete: pos_ stays on its "<" and the scan retries after more bytes
        // come, resuming from the pending fields.
        if (!token(pos_, t))
            return;
        if (state_ == State::Inside)
            inside(t);
        else
            outside(t);
    }
}

void XmlSplitter::outside(const Token& t) {
    switch (t.kind) {
    case Kind::Doctype:
        // Before the root (or after it) it may declare what the splitter
        // does not follow: the part is parsed whole. Inside an element no
        // parser takes it.
        if (depth_ == 0) {
            takeWhole();
        } else {
            // Once Broken, the buffer is dropped and finish returns the rest as far as it got.
            state_ = State::Broken;
            buf_.clear();
        }
        return;
    case Kind::End:
        // Clamping keeps a stray end tag from wrapping depth_, and matched_ never exceeds the open
        // depth.
        depth_ = depth_ > 0 ? depth_ - 1 : 0;
        matched_ = std::min(matched_, depth_);
        // At depth 1 the left-out child's own end tag has arrived; its raw name must match the
        // start tag's.
        if (skipping_ && depth_ == 1) {
            // The end of a child left out: its own end tag, left out too.
            if (t.name != skippedName_) {
                state_ = State::Broken;
                buf_.clear();
                return;
            }
            skipping_ = false;
            // copied_ moves past the end tag, so neither the content nor the tag reaches the rest;
            // the empty element was written already.
            copied_ = t.end;
        }
        pos_ = t.end;
        return;
    case Kind::CData:
        // A CDATA section costs one rest node unless it lies inside a child left out.
        if (!skipping_ && !countRest(1))
            return;
        pos_ = t.end;
        return;
    case Kind::Other:
        // Only a token at the part's very first byte can set Latin-1, so a UTF-8 mark before the
        // declaration leaves the runs UTF-8.
        if (consumed_ + pos_ == 0)
            latin1_ = declaresLatin1(pos_, t.end);
        pos_ = t.end;
        return;
    case Kind::Start:
        break;
    }
    // Inside a child left out, only the depth is followed.
    if (skipping_) {
        depth_ += t.selfClosing ? 0 : 1;
        pos_ = t.end;
        return;
    }
    // With container {"worksheet","sheetData"}, the root worksheet is onPath at depth 0 and
    // matched_ becomes 1; sheetData at depth 1 then has matched_+1 == 2 and opens the container. A
    // self-closing sheetData is not opened but counted as rest.
    const bool onPath = state_ == State::Head && matched_ == depth_ && depth_ < container_.size() &&
                        localName(t.name) == container_[depth_];
    if (onPath && !t.selfClosing && matched_ + 1 == container_.size()) {
        openContainer(t);
        return;
    }
    // Only root children off the path and absent from keep_ are left out.
    if (depth_ == 1 && !onPath && !kept(t.name)) {
        leaveOut(t);
        return;
    }
    if (!countRest(nodesOf(pos_, t)))
        return;
    if (!t.selfClosing) {
        // matched_ rises only on the path, so children of a sibling such as one named sheetViews
        // can never match.
        matched_ += onPath ? 1 : 0;
        ++depth_;
    }
    pos_ = t.end;
}

void XmlSplitter::openContainer(const Token& t) {
    // The container's start tag counts as rest nodes.
    if (!countRest(nodesOf(pos_, t)))
        return;
    // What came before is the rest's beginning, and the children follow.
    rest_.append(buf_, copied_, t.end - copied_);
    // buf_ restarts at the first child, so every offset restarts at 0.
    buf_.erase(0, t.end);
    consumed_ += t.end;
    pos_ = 0;
    copied_ = 0;
    start_ = 0;
    inner_ = 0;
    ++matched_;
    ++depth_;
    state_ = State::Inside;
}

void XmlSplitter::leaveOut(const Token& t) {
    // Bytes before the start tag belong to the rest.
    rest_.append(buf_, copied_, pos_ - copied_);
    const std::string name(t.name);
    // Only the first child of each name writes anything; later ones with that name vanish
    // entirely.
    if (!leftOut_.count(name)) {
        if (leftOut_.size() >= limits_.restKinds) {
            refuse(Bound::RestKinds);
            return;
        }
        if (!countRest(nodesOf(pos_, t)))
            return;
        leftOut_.insert(name);
        // The start tag with its attributes, closed at once.
        rest_.append(buf_, pos_, t.end - pos_ - (t.selfClosing ? 0 : 1));
        rest_ += t.selfClosing ? "" : "/>";
    }
    copied_ = t.end;
    // A self-closing child has no content to skip.
    if (!t.selfClosing) {
        skipping_ = true;
        skippedName_ = name;
        ++depth_;
    }
    pos_ = t.end;
}

void XmlSplitter::inside(const Token& t) {
    switch (t.kind) {
    case Kind::Doctype:
        state_ = State::Broken;
        buf_.clear();
        return;
    case Kind::End:
        // inner_ 0 means this is the container's own end tag.
        if (inner_ == 0) {
            // The element's end: the last run, then the rest from here on.
            if (pos_ > start_)
                emitRun(pos_);
            copied_ = pos_;
            state_ = State::Tail;
            // pos_ stays on the end tag, so scan reads it again in Tail and outside lowers depth_.
            return; // the end tag is taken again, as part of the rest
        }
        --inner_;
        break;
    case Kind::CData:
        // CDATA between children is not charged to any child.
        if (inner_ > 0 && ++childNodes_ > limits_.childNodes) {
            refuse(Bound::ChildNodes);
            return;
        }
        break;
    case Kind::Start:
        if (inner_ == 0) {
            // Each new child starts its own counts from zero.
            if (++children_ > limits_.children) {
                refuse(Bound::Children);
                return;
            }
            childNodes_ = 0;
            grandchildren_ = 0;
        } else if (inner_ == 1 && ++grandchildren_ > limits_.grandchildren) {
            refuse(Bound::Grandchildren);
            return;
        }
        // The child's own start tag counts towards its nodes.
        childNodes_ += nodesOf(pos_, t);
        if (childNodes_ > limits_.childNodes) {
            refuse(Bound::ChildNodes);
            return;
        }
        inner_ += t.selfClosing ? 0 : 1;
        break;
    case Kind::Other:
        break;
    }
    pos_ = t.end;
    // Runs are cut only between children, once they reach runBytes_: with 1000 and 300-byte rows,
    // a run goes out after the fourth row, at 1200 bytes.
    if (inner_ == 0 && pos_ - start_ >= runBytes_)
        emitRun(pos_);
}

uint64_t XmlSplitter::nodesOf(size_t at, const Token& t) const {
    // One attribute per "=" outside quoted values.
    uint64_t nodes = 1;
    char quote = 0;
    for (size_t i = at; i < t.end; ++i) {
        const char c = buf_[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            ++nodes;
        }
    }
    return nodes;
}

bool XmlSplitter::token(size_t at, Token& t) {
    const char* s = buf_.data();
    const size_t n = buf_.size();
    // Resuming applies only to the same "<" at which the earlier scan paused.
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
        // On resume the search restarts len-1 bytes before where it stopped, so a "-->" split
        // across feeds is still found: having stopped at 100 with len 3, it restarts at 98.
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
        // A ">" inside a quoted value does not end the tag; the quote state carries over a pause.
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

    // "<!--" and "<![CDATA[" must be tried before the general "<!".
    int r = startsWith("<!--");
    if (r < 0)
        return false;
    if (r > 0)
        return closedBy("-->", at + 4, Kind::Other);
    r = startsWith("<![CDATA[");
    if (r < 0)
        return false;
    if (r > 0)
        return closedBy("]]>", at + 9, Kind::CData);
    if ((r = startsWith("<!")) != 0) {
        if (r < 0)
            return false;
        t.kind = Kind::Doctype;
        // The token spans only "<!"; every caller takes the part whole or marks it Broken without
        // stepping past it.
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
    // "<br/>" is self-closing because the byte before ">" is "/".
    t.selfClosing = end >= at + 3 && s[end - 2] == '/';
    return true;
}

bool XmlSplitter::declaresLatin1(size_t at, size_t end) const {
    // As the parser reads a part: a declaration that opens the part (with
    // no byte-order mark before it) naming ISO-8859-1 or latin1 in any case
    // makes it Latin-1; any other name leaves it UTF-8.
    if (buf_.compare(at, 5, "<?xml") != 0 || end < at + 6 || !isSpace(buf_[at + 5]))
        return false;
    const std::string_view decl(buf_.data() + at, end - at);
    const size_t key = decl.find("encoding");
    if (key == npos)
        return false;
    size_t i = key + 8;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return false;
    ++i;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return false;
    const size_t close = decl.find(decl[i], i + 1);
    if (close == npos)
        return false;
    const std::string_view name = decl.substr(i + 1, close - i - 1);
    // "ISO-8859-1" and "LATIN1" both match; any other name, or none, leaves the runs UTF-8.
    return equalNoCase(name, "iso-8859-1") || equalNoCase(name, "latin1");
}

} // namespace zel::workbook
