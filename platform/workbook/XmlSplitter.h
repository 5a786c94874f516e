// An XML part taken a piece at a time, so that a large part never stands
// whole in memory: the children of one element (a sheet's rows, the shared
// strings) come in runs of about a given size, each a fragment a parser
// takes alone, and the rest of the part comes at the end, whole, with that
// element left empty. The splitter only finds where elements begin and
// end (comments, CDATA sections, processing instructions, the document
// type and quoted attribute values skipped); parsing stays with the caller,
// which finds the same elements in the pieces as in the whole part.
//
// What a parser builds of a piece is counted while the part is scanned,
// before anything is parsed: elements and attributes (text costs only its
// bytes). A part that passes one of the caller's bounds is refused at that
// point, and the splitter says which bound it passed. The rest may leave
// out the content of the root's children the caller does not read: each
// such child then comes once per name, empty, with its attributes.
//
// Runs are in the encoding the parser reads the whole part in: Latin-1
// when the part declares it, UTF-8 otherwise. A part in another encoding
// (a byte-order mark of UTF-16 or UTF-32, or NUL bytes in its first four),
// or that has a document type before its root, is not split: it comes
// back whole as the rest, and only up to a bound. A part that ends before
// its element does comes back as the pieces read so far; the rest is then
// not well-formed, and the caller's parser says so. A document type inside
// an element, which no parser takes, makes the part not well-formed.
//
// Not a public interface of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel::workbook {

class XmlSplitter {
public:
    // A run of children: bytes the callee may change (an in-place parse).
    using Run = std::function<void(std::string&)>;

    struct Shape {
        // The local names of the elements from the root down to the one
        // whose children are split off ({"worksheet", "sheetData"}); empty
        // for a part that is only scanned.
        std::vector<std::string> container;
        // The local names of the root's children whose content the rest
        // keeps; unset: all of them.
        std::optional<std::vector<std::string>> keep;
    };

    // The bounds a part is held to. Nodes are elements and attributes.
    struct Limits {
        static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
        uint64_t children = kNone;      // of the container (strings)
        uint64_t grandchildren = kNone; // of one of its children (a row's cells)
        uint64_t childNodes = kNone;    // in one of its children, with it
        uint64_t restNodes = kNone;     // in the rest
        uint64_t restKinds = kNone;     // names of children left empty in the rest
        uint64_t wholeBytes = kNone;    // of a part that is not split
    };
    enum class Bound {
        None,
        Children,
        Grandchildren,
        ChildNodes,
        RestNodes,
        RestKinds,
        WholeBytes
    };

    XmlSplitter(std::vector<std::string> container, size_t runBytes, Run run);
    XmlSplitter(Shape shape, size_t runBytes, Run run, Limits limits);

    // The next bytes of the part; complete runs go to the callee.
    void feed(std::string_view bytes);
    // The end of the part: the last run goes to the callee; the rest of the
    // part is returned.
    std::string finish();
    bool wellFormed() const { return state_ != State::Broken; }
    // The bound the part passed; then nothing more is given out.
    Bound refused() const { return refused_; }
    // Whether the runs are Latin-1 (the part declares it) rather than UTF-8.
    bool latin1() const { return latin1_; }

private:
    enum class State { Start, Head, Inside, Tail, Whole, Broken, Refused };
    enum class Kind { Start, End, Doctype, CData, Other };
    struct Token {
        Kind kind = Kind::Other;
        size_t end = 0; // just past the token
        std::string_view name;
        bool selfClosing = false;
    };

    void scan();
    // The token at `pos_` outside the container (before or after it), and
    // inside it.
    void outside(const Token& t);
    void inside(const Token& t);
    void openContainer(const Token& t);
    // A child of the root whose content the rest leaves out.
    void leaveOut(const Token& t);
    bool kept(std::string_view name) const;
    // The part from here on is taken whole.
    void takeWhole();
    void refuse(Bound bound);
    bool countRest(uint64_t nodes);
    // The token at `at`, or false when the buffer does not hold all of it.
    bool token(size_t at, Token& t);
    // The element and its attributes of a start tag.
    uint64_t nodesOf(size_t at, const Token& t) const;
    bool declaresLatin1(size_t at, size_t end) const;
    void emitRun(size_t end);
    // Drops the bytes already given out or left out.
    void compact();

    std::vector<std::string> container_;
    std::optional<std::vector<std::string>> keep_;
    Limits limits_;
    size_t runBytes_;
    Run run_;
    State state_ = State::Start;
    Bound refused_ = Bound::None;
    bool latin1_ = false;
    std::string buf_;
    size_t start_ = 0; // Inside: where the next run begins
    size_t pos_ = 0;
    std::string run_buffer_;
    std::string rest_;
    // Head and Tail: the bytes of buf_ up to here are in the rest or left
    // out; while `skipping_`, those after it are left out too.
    size_t copied_ = 0;
    bool skipping_ = false;
    std::string skippedName_;
    uint64_t consumed_ = 0;         // bytes dropped from the front of buf_
    std::set<std::string> leftOut_; // names of children left empty
    size_t depth_ = 0;              // Head and Tail: elements open
    size_t matched_ = 0;            // Head: how many of them follow the container's path
    size_t inner_ = 0;              // Inside: elements open below the container
    uint64_t restNodes_ = 0;
    uint64_t children_ = 0;
    uint64_t grandchildren_ = 0; // of the current child
    uint64_t childNodes_ = 0;    // in the current child
    // An unfinished token's scan, taken up where it stopped.
    size_t pendingAt_ = std::string::npos;
    size_t pendingScanned_ = 0;
    char pendingQuote_ = 0;
    int pendingBrackets_ = 0;
};

} // namespace zel::workbook
