#include "terminal/window/tests/EscStream.h"

#include "testsupport/ByteNotation.h"


EscStream::EscStream(term::clsTerminal& terminal) : m_path(m_plugins, *this) {
    const int i = m_plugins.add(zel::ZelPtr<zel::IClientMain>(&terminal));
    terminal.get_ClientReceive(m_plugins.at(i).receiver.put());
    m_path.BuildEscTrees();
    m_path.ResetEscMatch(true);
}

EscStream::~EscStream() {
    m_path.DestroyEscTrees();
    m_plugins.releaseAll();
}

std::string streamBytes(const std::string& text) {
    return zeltest::notationBytes(text);
}
