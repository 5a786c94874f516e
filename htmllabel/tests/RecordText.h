// Element records as short texts for table tests: the kind, the text as
// written, then every parser field that differs from a fresh record, by
// its name ("37 <td> intColSpan=1 sngWidth=1 lngVAlign=3 lngBgColor=#8000000F").
// A text run shows its words and whether it is joined. Tree and layout
// fields are left out.
#pragma once

#include "htmllabel/HtmlDocument.h"

#include <string>
#include <vector>

namespace zel::html::test {

std::string describe(const HTMLElement& rec);
std::vector<std::string> describeAll(const HtmlDocument& doc);

// Kinds and texts only: "37 <td>".
std::vector<std::string> kindsAndTexts(const HtmlDocument& doc);

} // namespace zel::html::test
