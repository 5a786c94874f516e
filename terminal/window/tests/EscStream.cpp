#include "terminal/window/tests/EscStream.h"

#include <cstdlib>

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
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t e = text[i] == '<' ? text.find('>', i) : std::string::npos;
        if (e == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string word = text.substr(i + 1, e - i - 1);
        out += word == "ESC" ? char(27) : static_cast<char>(std::atoi(word.c_str()));
        i = e + 1;
    }
    return out;
}
