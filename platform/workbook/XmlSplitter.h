// An XML part taken a piece at a time, so that a large part never stands
// whole in memory: the children of one element (a sheet's rows, the shared
// strings) come in runs of about a given size, each a fragment a parser
// takes alone, and the rest of the part comes at the end, whole, with that
// element left empty. The splitter only finds where elements begin and
// end (comments, CDATA sections, processing instructions, the document
// type and quoted attribute values skipped); parsing stays with the caller,
// which finds the same elements in the pieces as in the whole part.
//
// A part that is not UTF-8 (a byte-order mark of another encoding, or
// another encoding declared), or that has a document type, is not split:
// it comes back whole as the rest. A part that ends before its element
// does comes back as the pieces read so far; the rest is then not
// well-formed, and the caller's parser says so. A document type inside
// the element, which no parser takes, makes the part not well-formed.
//
// Not a public interface of the layer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::workbook {

class XmlSplitter {
public:
    // A run of children: bytes the callee may change (an in-place parse).
    using Run = std::function<void(std::string&)>;

    // `container`: the local names of the elements from the root down to
    // the one whose children are split off ({"worksheet", "sheetData"}).
    XmlSplitter(std::vector<std::string> container, size_t runBytes, Run run);

    // The next bytes of the part; complete runs go to the callee.
    void feed(std::string_view bytes);
    // The end of the part: the last run goes to the callee; the rest of the
    // part is returned.
    std::string finish();
    bool wellFormed() const { return state_ != State::Broken; }

private:
    enum class State { Start, Head, Inside, Tail, Whole, Broken };
    enum class Kind { Start, End, Doctype, Other };
    struct Token {
        Kind kind = Kind::Other;
        size_t end = 0; // just past the token
        std::string_view name;
        bool selfClosing = false;
    };

    void scan();
    // The token at `at`, or false when the buffer does not hold all of it.
    bool token(size_t at, Token& t);
    bool declaresOtherEncoding(size_t at, size_t end) const;
    void emitRun(size_t end);
    // Drops the bytes of runs already given out.
    void compact();

    std::vector<std::string> container_;
    size_t runBytes_;
    Run run_;
    State state_ = State::Start;
    std::string buf_;
    size_t start_ = 0; // Inside: where the next run begins
    size_t pos_ = 0;
    std::string run_buffer_;
    std::string rest_;
    size_t depth_ = 0;   // Head: elements open
    size_t matched_ = 0; // Head: how many of them follow the container's path
    size_t inner_ = 0;   // Inside: elements open below the container
    // An unfinished token's scan, taken up where it stopped.
    size_t pendingAt_ = std::string::npos;
    size_t pendingScanned_ = 0;
    char pendingQuote_ = 0;
    int pendingBrackets_ = 0;
};

} // namespace zel::workbook
