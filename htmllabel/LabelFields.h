// The HTML label's own fields: its settings, the loaded document (with the
// document colours, background source, body index and links the loading
// sets) and the page size the layout measures. The control keeps them; the
// drawing routines and the layout read them.
#pragma once

#include "htmllabel/HtmlDocument.h"

#include <cstdint>
#include <string>

namespace zel::html {

struct LabelFields {
    std::string mstrDefaultFontName = "Arial"; // Windows-1252
    float msngDefaultFontSize = 10;            // points
    // mstrDocumentHTML, mElements, mintElementCount, mlngPageColor,
    // mlngTextColor, mlngLinkColor, mstrBackground, mintBodyIndex, mintLinks.
    HtmlDocument document;
    bool mblnEnableScroll = false;
    bool mblnEnableAnchors = false;
    bool mblnEnableTooltips = false;
    std::string mstrClickHref;
    int32_t mlngPageWidth = 0;
    int32_t mlngPageHeight = 0;
    bool mblnUnderlineLinks = true;
    Colour mlngBackColor = kSystemButtonFace;
    int16_t mintDefaultPadding = 4;
    int16_t mintDefaultSpacing = 4;

    // What loading takes from the settings.
    LoadOptions loadOptions() const {
        return {mstrDefaultFontName, msngDefaultFontSize, mlngBackColor, mblnEnableAnchors};
    }
};

} // namespace zel::html
