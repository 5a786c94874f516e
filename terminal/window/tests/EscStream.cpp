/*
 * Gives a terminal a receive path and plug-in table of its own, so tests push chunks through the
 * host's escape matching.
 */
#include "terminal/window/tests/EscStream.h"

#include "testsupport/ByteNotation.h"

EscStream::EscStream(zel::term::clsTerminal& terminal) : path_(plugins_, *this) {
    const int i = plugins_.add(zel::ZelPtr<zel::IClientMain>(&terminal));
    terminal.get_ClientReceive(plugins_.at(i).receiver.put());
    path_.BuildEscTrees();
    path_.ResetEscMatch(true);
}

EscStream::~EscStream() {
    // Undoes the constructor in reverse: escape trees first, then the plug-in table.
    path_.DestroyEscTrees();
    plugins_.releaseAll();
}

std::string streamBytes(const std::string& text) {
    return zeltest::notationBytes(text);
}
