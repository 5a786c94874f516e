#include "shared/clsEscTree.h"

#include "shared/ZelError.h"

#include <cctype>

namespace zel {

namespace {

// "<TERM>" enters a pattern three times per occurrence; beyond this many
// occurrences the number of copies (3^n) is refused rather than built.
constexpr int kMaxTermTokens = 8;

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The word of an angle-bracket token that is not ESC or TERM, as a byte:
// a decimal number (blanks around it allowed, as the run-time's number
// conversion allows them), which must lie from 0 to 255.
uint8_t byteFromWord(std::string_view word) {
    static const char* kSource = "clsEscTree.CreateTree";
    size_t b = 0, e = word.size();
    while (b < e && word[b] == ' ')
        ++b;
    while (e > b && word[e - 1] == ' ')
        --e;
    std::string_view w = word.substr(b, e - b);
    bool negative = false;
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
        negative = w[0] == '-';
        w.remove_prefix(1);
    }
    if (w.empty())
        throw ZelError(kErrTypeMismatch, "Type mismatch", kSource);
    long value = 0;
    for (char c : w) {
        if (c < '0' || c > '9')
            throw ZelError(kErrTypeMismatch, "Type mismatch", kSource);
        if (value <= 100000)
            value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value < 0 || value > 255)
        throw ZelError(kErrOverflow, "Overflow", kSource);
    return static_cast<uint8_t>(value);
}

// One place of a pattern: a single token, or the three choices of "<TERM>".
struct Place {
    bool term = false;
    EscToken token;
};

std::vector<Place> readPlaces(std::string_view s) {
    std::vector<Place> places;
    int terms = 0;
    size_t i = 0;
    while (i < s.size()) {
        Place p;
        const char c = s[i];
        if (c == '<' || c == '{') {
            const char close = c == '<' ? '>' : '}';
            size_t end = s.find(close, i + 1);
            std::string_view word =
                s.substr(i + 1, (end == std::string_view::npos ? s.size() : end) - i - 1);
            i = end == std::string_view::npos ? s.size() : end + 1;
            const std::string w = upper(word);
            if (c == '<') {
                if (w == "ESC") {
                    p.token = {kEscLiteral, 27};
                } else if (w == "TERM") {
                    p.term = true;
                    if (++terms > kMaxTermTokens)
                        throw ZelError(kErrOverflow, "Too many <TERM> tokens in one pattern",
                                       "clsEscTree.CreateTree");
                } else {
                    p.token = {kEscLiteral, byteFromWord(word)};
                }
            } else {
                // Any other word in braces is a literal byte 0, which never
                // matches because byte 0 is dropped before matching.
                int32_t type = w == "N"   ? kEscDigits
                               : w == "A" ? kEscLetters
                               : w == "X" ? kEscAnyByte
                                          : kEscLiteral;
                p.token = {type, 0};
            }
        } else {
            p.token = {kEscLiteral, static_cast<uint8_t>(c)};
            ++i;
        }
        places.push_back(p);
    }
    return places;
}

} // namespace

std::vector<std::vector<EscToken>> parseEscPattern(std::string_view pattern) {
    const std::vector<Place> places = readPlaces(pattern);
    std::vector<std::vector<EscToken>> seqs(1);
    for (const Place& p : places) {
        if (!p.term) {
            for (auto& s : seqs)
                s.push_back(p.token);
            continue;
        }
        // Each sequence so far becomes three, in the order 8, 13, 10, so the
        // earlier "<TERM>" varies slowest, as entering them one by one does.
        std::vector<std::vector<EscToken>> grown;
        grown.reserve(seqs.size() * 3);
        for (const auto& s : seqs) {
            for (uint8_t b : {uint8_t{8}, uint8_t{13}, uint8_t{10}}) {
                grown.push_back(s);
                grown.back().push_back({kEscLiteral, b});
            }
        }
        seqs = std::move(grown);
    }
    return seqs;
}

clsEscTree::~clsEscTree() {
    DestoryTree();
}

clsEscTree* clsEscTree::Node(int index) {
    if (slots_.empty())
        slots_.resize(kSlotStep);
    if (index < 1 || index > static_cast<int>(slots_.size()))
        raiseSubscript("clsEscTree.Node");
    return slots_[static_cast<size_t>(index - 1)].get();
}

void clsEscTree::DestoryTree() noexcept {
    // Iterative, so that a very long pattern cannot exhaust the stack: each
    // node's children are moved onto a work list before the node goes.
    std::vector<std::unique_ptr<clsEscTree>> work;
    for (auto& slot : slots_)
        if (slot)
            work.push_back(std::move(slot));
    iNodeCount = 0;
    firstLeaf_ = nullptr;
    ++top_->edits_;
    while (!work.empty()) {
        std::unique_ptr<clsEscTree> n = std::move(work.back());
        work.pop_back();
        for (auto& slot : n->slots_)
            if (slot)
                work.push_back(std::move(slot));
        n->iNodeCount = 0;
    }
}

clsEscTree& clsEscTree::appendChild() {
    if (iNodeCount == INT16_MAX)
        throw ZelError(kErrOverflow, "Overflow", "clsEscTree.CreateTree");
    const size_t pos = static_cast<size_t>(iNodeCount);
    if (pos >= slots_.size())
        slots_.resize(slots_.size() + kSlotStep); // ten more, children kept in place
    slots_[pos] = std::make_unique<clsEscTree>();
    slots_[pos]->top_ = top_;
    ++top_->edits_;
    ++iNodeCount;
    return *slots_[pos];
}

clsEscTree& clsEscTree::childFor(const EscToken& token) {
    for (int i = 0; i < iNodeCount; ++i) {
        clsEscTree* c = slots_[static_cast<size_t>(i)].get();
        if (c && c->NodeType != kEscLeaf && c->NodeType == token.type && c->Ch == token.ch)
            return *c;
    }
    clsEscTree& n = appendChild();
    n.Ch = token.ch;
    n.NodeType = token.type;
    return n;
}

void clsEscTree::enterTokens(const std::vector<std::vector<EscToken>>& sequences,
                             const std::string& ActionDesc, int16_t iActionFlag,
                             int16_t iSubActionFlag) {
    for (const auto& seq : sequences) {
        clsEscTree* node = this;
        for (const EscToken& t : seq)
            node = &node->childFor(t);
        // A leaf is always new: a pattern entered twice gets two leaves.
        clsEscTree& leaf = node->appendChild();
        leaf.NodeType = kEscLeaf;
        leaf.Action = ActionDesc;
        leaf.ActionFlag = iActionFlag;
        leaf.SubActionFlag = iSubActionFlag;
        if (!node->firstLeaf_)
            node->firstLeaf_ = &leaf;
    }
}

void clsEscTree::CreateTree(std::string_view EscString, const std::string& ActionDesc,
                            int16_t iActionFlag, int16_t iSubActionFlag, int16_t /*TotNodeArg*/) {
    enterTokens(parseEscPattern(EscString), ActionDesc, iActionFlag, iSubActionFlag);
}

} // namespace zel
