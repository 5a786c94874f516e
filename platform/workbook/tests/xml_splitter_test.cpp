// Splitting an XML part into runs of an element's children and the rest:
// however the bytes arrive and however small the runs, the pieces parsed
// alone hold the same elements as the whole part parsed at once.
#include "platform/workbook/XmlSplitter.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

using zel::workbook::XmlSplitter;

std::string serialized(const pugi::xml_node& n) {
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), size);
        }
    } sink;
    n.print(sink, "", pugi::format_raw);
    return sink.out;
}

std::string_view localName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The element the path names: the first of each name, level by level.
pugi::xml_node find(pugi::xml_node n, const std::vector<std::string>& path) {
    for (const std::string& step : path) {
        pugi::xml_node next;
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element && localName(c.name()) == step) {
                next = c;
                break;
            }
        if (!next)
            return {};
        n = next;
    }
    return n;
}

std::string elements(const pugi::xml_node& parent) {
    std::string out;
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element)
            out += serialized(c);
    return out;
}

struct Split {
    std::string runs; // the runs' elements, serialized
    std::string rest;
    size_t count = 0;
    bool wellFormed = true;
    bool runsParsed = true;
    XmlSplitter::Bound refused = XmlSplitter::Bound::None;
};

Split split(const std::string& xml, const XmlSplitter::Shape& shape, size_t chunk, size_t runBytes,
            const XmlSplitter::Limits& limits = {}) {
    Split out;
    XmlSplitter* splitter = nullptr;
    XmlSplitter s(
        shape, runBytes,
        [&](std::string& run) {
            ++out.count;
            pugi::xml_document d;
            if (!d.load_buffer_inplace(
                    run.data(), run.size(), pugi::parse_default | pugi::parse_fragment,
                    splitter->latin1() ? pugi::encoding_latin1 : pugi::encoding_utf8))
                out.runsParsed = false;
            out.runs += elements(d);
        },
        limits);
    splitter = &s;
    for (size_t at = 0; at < xml.size(); at += chunk)
        s.feed(std::string_view(xml).substr(at, chunk));
    out.rest = s.finish();
    out.wellFormed = s.wellFormed();
    out.refused = s.refused();
    return out;
}

Split split(const std::string& xml, const std::vector<std::string>& path, size_t chunk,
            size_t runBytes) {
    return split(xml, XmlSplitter::Shape{path, std::nullopt}, chunk, runBytes);
}

const std::vector<std::string> kSheet = {"worksheet", "sheetData"};

TEST(XmlSplitter, PiecesHoldWhatTheWholePartHolds) {
    const std::string cases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"urn:main\"><dimension ref=\"A1:A3\"/><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a &lt;b&gt; &amp; "
        "&#x41;</t></is></c></row>"
        "<row r=\"2\"/>\r\n<!-- a comment with </row> in it -->"
        "<row r=\"3\"><c r=\"A3\"><v>1</v></c></row></sheetData><mergeCells count=\"1\">"
        "<mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>",
        // Prefixed names, a byte-order mark, quoted ">" and "/>", CDATA and
        // processing instructions holding what would end a row.
        "\xEF\xBB\xBF<x:worksheet xmlns:x=\"urn:main\"><x:sheetData>"
        "<x:row r='1' x=\"a>b\" y='/>'><x:c r=\"A1\" t=\"str\"><x:f>\"&gt;\"</x:f>"
        "<x:v><![CDATA[</x:row>]]></x:v></x:c><?pi </x:row> ?></x:row>"
        "<x:row r=\"2\"><x:c r=\"B2\"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>",
        // Only the element the path names is split: not one of that name
        // deeper down, nor a second one.
        "<worksheet><extLst><sheetData><row r=\"7\"/></sheetData></extLst>"
        "<sheetData><row r=\"1\"/><row r=\"2\"><c/></row></sheetData>"
        "<sheetData><row r=\"9\"/></sheetData></worksheet>",
        // An element with nothing to split.
        "<worksheet><sheetData/><cols><col min=\"1\" max=\"1\"/></cols></worksheet>",
        "<worksheet><sheetData></sheetData></worksheet>",
        "<other><sheetData><row/></sheetData></other>",
        // Latin-1 declared: runs the parser reads as Latin-1, as it reads the
        // whole part; any other name (or a byte-order mark before the
        // declaration) leaves the part UTF-8 to the parser.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row><c><v>"
        "\xE9</v></c></row></sheetData></worksheet>",
        "<?xml version='1.0' encoding = 'latin1'?><worksheet><sheetData><row><c><v>"
        "\xE9</v></c></row></sheetData></worksheet>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><worksheet><sheetData><row><c><v>"
        "\xC3\xA9</v></c></row></sheetData></worksheet>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row>"
        "<c><v>\xC3\xA9</v></c></row></sheetData></worksheet>",
        // Not split: a document type.
        "<!DOCTYPE worksheet [<!-- it's -->]><worksheet><sheetData><row/></sheetData></worksheet>",
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        std::string copy = xml;
        pugi::xml_document whole;
        ASSERT_TRUE(whole.load_buffer_inplace(copy.data(), copy.size()));
        pugi::xml_node container = find(whole, kSheet);
        const std::string children = container ? elements(container) : "";
        while (container && container.first_child())
            container.remove_child(container.first_child());
        const std::string outside = serialized(whole);
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{17}, xml.size()})
            for (size_t runBytes : {size_t{1}, size_t{40}, size_t{1} << 20}) {
                SCOPED_TRACE(std::to_string(chunk) + " " + std::to_string(runBytes));
                Split s = split(xml, kSheet, chunk, runBytes);
                EXPECT_TRUE(s.wellFormed);
                EXPECT_TRUE(s.runsParsed);
                // A part not split keeps its children in the rest.
                pugi::xml_document rest;
                ASSERT_TRUE(rest.load_buffer_inplace(s.rest.data(), s.rest.size()));
                pugi::xml_node kept = find(rest, kSheet);
                EXPECT_EQ(s.runs + (kept ? elements(kept) : ""), children);
                while (kept && kept.first_child())
                    kept.remove_child(kept.first_child());
                EXPECT_EQ(serialized(rest), outside);
                // Only parts that have a document type.
                EXPECT_EQ(s.count == 0 && !children.empty(),
                          xml.find("DOCTYPE") != std::string::npos);
            }
    }
}

TEST(XmlSplitter, RunsAreCutBetweenChildrenOnceLargeEnough) {
    std::string xml = "<sst>";
    for (int i = 0; i < 100; ++i)
        xml += "<si><t>" + std::to_string(i) + "</t></si>";
    xml += "</sst>";
    std::vector<std::string> runs;
    XmlSplitter s({"sst"}, 100, [&](std::string& run) { runs.push_back(run); });
    for (size_t at = 0; at < xml.size(); at += 7)
        s.feed(std::string_view(xml).substr(at, 7));
    EXPECT_EQ(s.finish(), "<sst></sst>");
    ASSERT_GT(runs.size(), 1u);
    std::string joined;
    for (size_t i = 0; i < runs.size(); ++i) {
        // Each run but the last passed 100 bytes with its last item (of 18
        // bytes at most), and ends with a whole item.
        if (i + 1 < runs.size()) {
            EXPECT_GE(runs[i].size(), 100u) << i;
            EXPECT_LT(runs[i].size(), 118u) << i;
        }
        EXPECT_EQ(runs[i].rfind("</si>"), runs[i].size() - 5) << i;
        joined += runs[i];
    }
    EXPECT_EQ("<sst>" + joined + "</sst>", xml);
}

TEST(XmlSplitter, PartsInAnotherEncodingComeBackWhole) {
    const std::string utf16 = std::string("\xFF\xFE<\0s\0s\0t\0/\0>\0", 14);
    const Split s = split(utf16, {"sst"}, 3, 1);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.rest, utf16);
}

// What a parser would build is counted as the part is scanned: a part that
// passes a bound is refused there, whatever its chunks, before the runs
// that hold what passed it are given out; one at the bound is not.
TEST(XmlSplitter, PartsArePassedOverAtTheFirstBoundTheyPass) {
    using B = XmlSplitter::Bound;
    using L = XmlSplitter::Limits;
    auto limits = [](auto set) {
        L l;
        set(l);
        return l;
    };
    const XmlSplitter::Shape sheet{kSheet, std::nullopt};
    const std::string head = "<worksheet a=\"1\"><dimension ref=\"A1\"/><sheetData>";
    const std::string tail = "</sheetData><x/></worksheet>";
    const std::string row3 = "<row r=\"1\"><c/><c/><c t=\"s\"><v>0</v></c></row>";
    const std::string utf16 = std::string("\xFF\xFE<\0s\0s\0t\0/\0>\0", 14);
    struct {
        const char* what;
        std::string xml;
        L limits;
        B bound;
        size_t runs = 0; // given out before the bound was passed
    } cases[] = {
        {"cells of a row", head + row3 + tail, limits([](L& l) { l.grandchildren = 2; }),
         B::Grandchildren},
        {"cells of a row at the bound", head + row3 + tail,
         limits([](L& l) { l.grandchildren = 3; }), B::None},
        {"rows", head + row3 + row3 + tail, limits([](L& l) { l.children = 1; }), B::Children, 1},
        // row, its attribute, three cells, an attribute, a value: 7.
        {"elements and attributes of a row", head + row3 + tail,
         limits([](L& l) { l.childNodes = 6; }), B::ChildNodes},
        {"elements and attributes of a row at the bound", head + row3 + tail,
         limits([](L& l) { l.childNodes = 7; }), B::None},
        {"CDATA sections of a row", head + "<row><![CDATA[a]]><![CDATA[b]]></row>" + tail,
         limits([](L& l) { l.childNodes = 2; }), B::ChildNodes},
        // worksheet, its attribute, dimension, its attribute, sheetData: 5;
        // then x.
        {"elements before the rows", head + row3 + tail, limits([](L& l) { l.restNodes = 4; }),
         B::RestNodes},
        {"elements after the rows", head + row3 + tail, limits([](L& l) { l.restNodes = 5; }),
         B::RestNodes, 1},
        {"elements around the rows at the bound", head + row3 + tail,
         limits([](L& l) { l.restNodes = 6; }), B::None},
        {"a part taken whole", utf16, limits([](L& l) { l.wholeBytes = 13; }), B::WholeBytes},
        {"a part taken whole at the bound", utf16, limits([](L& l) { l.wholeBytes = 14; }),
         B::None},
        {"a part with a document type", "<!DOCTYPE x><worksheet><sheetData/></worksheet>",
         limits([](L& l) { l.wholeBytes = 20; }), B::WholeBytes},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{5}, c.xml.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
            const Split s = split(c.xml, sheet, chunk, 1, c.limits);
            EXPECT_EQ(s.refused, c.bound);
            if (c.bound != B::None) {
                EXPECT_EQ(s.rest, "");
                EXPECT_EQ(s.count, c.runs);
            }
        }
    }
}

// The rest keeps what the caller reads of the root's children; of the
// others only the first of each name comes, empty, with its attributes.
// What they held is neither kept nor counted.
TEST(XmlSplitter, ChildrenNotReadComeEmptyOncePerName) {
    std::string merged;
    for (int i = 0; i < 1000; ++i)
        merged += "<mergeCell ref=\"A" + std::to_string(i + 1) + ":B1\"/>";
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"urn:main\"><x:sheetPr><x:tabColor "
        "rgb=\"FF0000\"/></x:sheetPr><x:conditionalFormatting sqref=\"A1\"><x:cfRule/>"
        "</x:conditionalFormatting><x:cols><x:col min=\"1\" max=\"2\"/></x:cols><x:sheetData>"
        "<x:row r=\"1\"/></x:sheetData><x:mergeCells count=\"1000\">" +
        merged +
        "</x:mergeCells><x:conditionalFormatting sqref=\"B2\"><x:cfRule/>"
        "</x:conditionalFormatting><x:pageMargins left=\"0.7\"/><extLst/></x:worksheet>";
    const XmlSplitter::Shape shape{kSheet, std::vector<std::string>{"sheetPr", "cols"}};
    XmlSplitter::Limits limits;
    limits.restNodes = 17;
    limits.restKinds = 4;
    const std::string expected =
        "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"urn:main\"><x:sheetPr><x:tabColor "
        "rgb=\"FF0000\"/></x:sheetPr><x:conditionalFormatting sqref=\"A1\"/><x:cols><x:col "
        "min=\"1\" max=\"2\"/></x:cols><x:sheetData></x:sheetData><x:mergeCells "
        "count=\"1000\"/><x:pageMargins left=\"0.7\"/><extLst/></x:worksheet>";
    for (size_t chunk : {size_t{1}, size_t{7}, xml.size()}) {
        SCOPED_TRACE(chunk);
        const Split s = split(xml, shape, chunk, 1, limits);
        EXPECT_EQ(s.refused, XmlSplitter::Bound::None);
        EXPECT_EQ(s.rest, expected);
        EXPECT_EQ(s.runs, "<x:row r=\"1\"/>");
    }
    // One more name than the bound.
    limits.restKinds = 3;
    EXPECT_EQ(split(xml, shape, 7, 1, limits).refused, XmlSplitter::Bound::RestKinds);
    // A child left out that does not end with its own end tag, or not at
    // all, leaves the part not well-formed.
    for (const std::string& broken :
         {std::string("<worksheet><sheetData/><mergeCells><a></mergeCells></b></worksheet>"),
          std::string("<worksheet><mergeCells><a/></other></worksheet>"),
          std::string("<worksheet><sheetData/><mergeCells><a/>")}) {
        SCOPED_TRACE(broken);
        Split s = split(broken, shape, 3, 1, limits);
        pugi::xml_document rest;
        EXPECT_FALSE(s.wellFormed && rest.load_buffer_inplace(s.rest.data(), s.rest.size()));
    }
}

TEST(XmlSplitter, BrokenPartsDoNotParse) {
    struct Case {
        std::string xml;
        bool wellFormed;
    } cases[] = {
        {"<worksheet><sheetData><row r=\"1\"><c>", true}, // ends inside
        {"<worksheet><sheetData><row/></foo><row/></sheetData></worksheet>", true},
        {"<worksheet><sheetData><row/><!DOCTYPE x><row/></sheetData></worksheet>", false},
        {"<worksheet><sheetData><row x=\"unclosed></row></sheetData></worksheet>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string copy = c.xml;
        pugi::xml_document whole;
        ASSERT_FALSE(whole.load_buffer_inplace(copy.data(), copy.size()));
        for (size_t chunk : {size_t{1}, c.xml.size()}) {
            Split s = split(c.xml, kSheet, chunk, 1);
            EXPECT_EQ(s.wellFormed, c.wellFormed);
            pugi::xml_document rest;
            const bool restParses = rest.load_buffer_inplace(s.rest.data(), s.rest.size());
            EXPECT_FALSE(s.wellFormed && s.runsParsed && restParses);
        }
    }
}

} // namespace
