// The document's head and bodies, and what it holds that is never drawn,
// as HTML reads them, marked on the records once per loading so that every
// layout pass simply passes the marked records over (notDrawn):
//
// - The document's head: a HEAD at the start of the document (after the
//   HTML tag, a doctype or comments), or, with the head's tags left out,
//   the first TITLE, META, LINK, BASE, STYLE or SCRIPT there. It ends at
//   its end tag, at a BODY, or before the first text or tag that cannot
//   stand in a head; what stands in it is never drawn.
// - A head written inside the body, with its end tag (or a BODY) after it,
//   is never drawn up to that tag; without one it is read as a head at the
//   start is.
// - A TITLE anywhere, with its text up to its end tag (without one, its
//   own text only: an unclosed title does not hide the rest).
// - A head end tag that ends no head, every BODY past the first, and a
//   body end tag that more of the body follows (a second body, or text
//   after the end tag, continues the first body).
// - The body begins at its BODY, or before it at the first text or tag
//   that neither stands in a head nor only opens the document (end tags
//   HTML passes over there too); then that BODY continues the body begun
//   and is passed over, and the layout starts where the body begins
//   (bodyStart).
// - Comments, and STYLE and SCRIPT sections in the body up to their end
//   tags (their text is no text of the page, their tags no tags of it).
//   A section without an end tag is left to the layout, which hides the
//   text after it.
//
// The marked records leave the line of text as it was: the text run after
// them continues or breaks the word before them as the text around them
// does, and a body's tags break words (continuesWord, which the layout
// reads in place of the run's blnJoined as splitting set it).
//
// Every step is one pass over the records, or a few.
#include "htmllabel/HtmlDocument.h"

namespace zel::html {

namespace {

class HeadReading {
public:
    explicit HeadReading(std::vector<HTMLElement>& records)
        : e_(records), n_(static_cast<int32_t>(records.size())) {
        nextHeadEnd_ = nextOf([](int32_t k) { return k == kHeadEnd || k == kBody; });
        nextTitleEnd_ = nextOf([](int32_t k) { return k == kTitleEnd || k == kTitle; });
        nextScriptEnd_ = nextOf([](int32_t k) { return k == kScriptEnd; });
        nextStyleEnd_ = nextOf([](int32_t k) { return k == kStyleEnd; });
        // A text run or a BODY at or after each index: the body goes on.
        bodyGoesOn_.assign(static_cast<size_t>(n_) + 1, false);
        for (int32_t i = n_ - 1; i >= 0; --i)
            bodyGoesOn_[i] = !e_[i].blnIsTag || e_[i].lngKind == kBody || bodyGoesOn_[i + 1];
    }

    // Marks the records; returns where the body begins when that is before
    // its first BODY, else 0.
    int32_t run() {
        const int32_t head = documentHead();
        const int32_t body = firstBody();
        int32_t i = 0;
        while (i < n_) {
            const HTMLElement& rec = e_[i];
            const int32_t kind = rec.lngKind;
            if (i == head) {
                i = headAt(i);
            } else if (!rec.blnIsTag) {
                ++i;
            } else if (kind == kHead) {
                i = headInBody(i);
            } else if (kind == kTitle) {
                i = title(i);
            } else if (kind == kStyle || kind == kScript) {
                i = section(i);
            } else {
                if (kind == kComment || kind == kHeadEnd || (kind == kBody && i != body) ||
                    (kind == kBodyEnd && bodyGoesOn_[i + 1]))
                    e_[i].notDrawn = true;
                ++i;
            }
        }
        const int32_t start = body < n_ ? bodyStart(body) : n_;
        if (start < body)
            e_[body].notDrawn = true;
        joinAcross();
        return start < body ? start : 0;
    }

private:
    // For every index, the first record at or after it whose kind is, per
    // the test, a stop; n_ when there is none.
    template <class Stop> std::vector<int32_t> nextOf(Stop stop) const {
        std::vector<int32_t> next(static_cast<size_t>(n_) + 1, n_);
        for (int32_t i = n_ - 1; i >= 0; --i)
            next[i] = e_[i].blnIsTag && stop(e_[i].lngKind) ? i : next[i + 1];
        return next;
    }

    void hide(int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            e_[i].notDrawn = true;
    }

    // The BODY the layout starts at: the first record when that is a BODY
    // (loading wrapped the text in it), else the first BODY after it.
    int32_t firstBody() const {
        if (n_ > 0 && e_[0].lngKind == kBody)
            return 0;
        for (int32_t i = 1; i < n_; ++i)
            if (e_[i].lngKind == kBody)
                return i;
        return n_;
    }

    static bool startsDocument(const HTMLElement& rec) {
        if (rec.lngKind == kComment || rec.lngKind == kDashes)
            return true;
        if (rec.lngKind != kUnknown)
            return false;
        const std::string name = mstrTagID(rec.strText);
        return name == "HTML" || name.rfind("!DOCTYPE", 0) == 0;
    }

    // The element of a head written where a head is not: META, LINK and
    // BASE (with or without a closing slash; TITLE, STYLE and SCRIPT have
    // kinds of their own).
    static bool headOnlyTag(const HTMLElement& rec) {
        if (rec.lngKind != kUnknown)
            return false;
        std::string name = mstrTagID(rec.strText);
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        return name == "META" || name == "LINK" || name == "BASE";
    }

    // Where the document's head begins: a HEAD, or the first element of a
    // head, before anything else of the document; n_ when there is none.
    int32_t documentHead() const {
        for (int32_t i = 0; i < n_; ++i) {
            const HTMLElement& rec = e_[i];
            if ((i == 0 && rec.lngKind == kBody) || (rec.blnIsTag && startsDocument(rec)))
                continue;
            const int32_t k = rec.lngKind;
            const bool opensHead =
                k == kHead || k == kTitle || k == kStyle || k == kScript || headOnlyTag(rec);
            return rec.blnIsTag && opensHead ? i : n_;
        }
        return n_;
    }

    // A head from the record at i on, as HTML ends it: at its end tag, at a
    // BODY, or before the first text or tag that cannot stand in a head.
    // Returns the record after it.
    int32_t headAt(int32_t i) {
        if (e_[i].lngKind == kHead)
            e_[i++].notDrawn = true;
        while (i < n_ && e_[i].blnIsTag) {
            const HTMLElement& rec = e_[i];
            const int32_t k = rec.lngKind;
            if (k == kHeadEnd) {
                e_[i].notDrawn = true;
                return i + 1;
            }
            if (k == kBody)
                return i;
            if (k == kTitle) {
                i = title(i);
            } else if (k == kStyle || k == kScript) {
                const int32_t end = (k == kStyle ? nextStyleEnd_ : nextScriptEnd_)[i + 1];
                const int32_t after = end < n_ ? end + 1 : n_;
                hide(i, after);
                i = after;
            } else if (k == kHead || startsDocument(rec) || headOnlyTag(rec) || endTagInHead(rec)) {
                e_[i++].notDrawn = true;
            } else {
                break;
            }
        }
        return i;
    }

    // In a head HTML passes over every end tag but those of the body and
    // the document, and a line break's.
    static bool endTagInHead(const HTMLElement& rec) {
        const std::string name = mstrTagID(rec.strText);
        return !name.empty() && name.front() == '/' && name != "/BODY" && name != "/HTML" &&
               name != "/BR";
    }

    // A HEAD inside the body: hidden up to its end tag or the next BODY when
    // one follows, else read as a head is.
    int32_t headInBody(int32_t i) {
        const int32_t end = nextHeadEnd_[i + 1];
        if (end == n_)
            return headAt(i);
        if (e_[end].lngKind == kBody) {
            hide(i, end);
            return end;
        }
        hide(i, end + 1);
        return end + 1;
    }

    // A STYLE or SCRIPT section in the body, up to its end tag. Without
    // one, only the tag is left, for the layout.
    int32_t section(int32_t i) {
        const int32_t end = (e_[i].lngKind == kStyle ? nextStyleEnd_ : nextScriptEnd_)[i + 1];
        if (end == n_)
            return i + 1;
        hide(i, end + 1);
        return end + 1;
    }

    // Where the body begins, for its first BODY at body: the first record
    // before that which is drawn and could not stand before a body (a tag
    // that only opens the document, a head's own tag, an end tag), else the
    // BODY itself.
    int32_t bodyStart(int32_t body) const {
        for (int32_t i = 1; i < body; ++i) {
            const HTMLElement& rec = e_[i];
            if (rec.notDrawn)
                continue;
            if (!rec.blnIsTag)
                return i;
            const std::string name = mstrTagID(rec.strText);
            if (!startsDocument(rec) && !headOnlyTag(rec) && (name.empty() || name.front() != '/'))
                return i;
        }
        return body;
    }

    // A TITLE and its text up to its end tag; without an end tag before the
    // next TITLE, its own text only.
    int32_t title(int32_t i) {
        const int32_t end = nextTitleEnd_[i + 1];
        if (end < n_ && e_[end].lngKind == kTitleEnd) {
            hide(i, end + 1);
            return end + 1;
        }
        const int32_t after = i + 1 < n_ && !e_[i + 1].blnIsTag ? i + 2 : i + 1;
        hide(i, after);
        return after;
    }

    // The text run after marked records continues the word before them
    // exactly when nothing blank stands between the two, as when the marked
    // records were not written; a body's tag always breaks the word. A tag
    // after marked records likewise stands after a word only when the text
    // before them ends in one, and the text run after that tag follows it.
    void joinAcross() {
        for (HTMLElement& rec : e_)
            rec.continuesWord = rec.blnJoined;
        int32_t start = -1;      // the first of the marked records before i
        bool bodyTag = false;    // a body's tag among them
        bool tagChanged = false; // the record before i is a tag placed anew
        for (int32_t i = 0; i < n_; ++i) {
            HTMLElement& rec = e_[i];
            if (rec.notDrawn) {
                if (start < 0) {
                    start = i;
                    bodyTag = false;
                }
                bodyTag = bodyTag || rec.lngKind == kBody || rec.lngKind == kBodyEnd;
                continue;
            }
            const bool afterTagChanged = tagChanged;
            tagChanged = false;
            if (start >= 0) {
                if (rec.blnIsTag) {
                    rec.afterWord = rec.afterWord && !bodyTag && start > 0 && e_[start].afterWord;
                    tagChanged = true;
                } else {
                    rec.continuesWord = !bodyTag && wordBeforeRun(start);
                }
                start = -1;
            } else if (afterTagChanged && !rec.blnIsTag) {
                rec.continuesWord = e_[i - 1].afterWord;
            }
        }
    }

    // Whether a text run written in place of the marked records that start
    // at start would continue a word: no blank before them, and before them
    // a text, or a tag that itself stands after a word.
    bool wordBeforeRun(int32_t start) const {
        if (start == 0 || !e_[start].afterWord)
            return false;
        const HTMLElement& before = e_[start - 1];
        return !before.blnIsTag || before.afterWord;
    }

    std::vector<HTMLElement>& e_;
    const int32_t n_;
    std::vector<int32_t> nextHeadEnd_;
    std::vector<int32_t> nextTitleEnd_;
    std::vector<int32_t> nextScriptEnd_;
    std::vector<int32_t> nextStyleEnd_;
    std::vector<bool> bodyGoesOn_;
};

} // namespace

void HtmlDocument::markUndrawnRecords() {
    bodyStart = static_cast<int16_t>(HeadReading(mElements).run());
}

} // namespace zel::html
