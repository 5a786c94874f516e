// The Knowledge Base and Remote lists that the host fills for each
// terminal window. The window shows them as menus; these classes keep the
// entries and their numbering so that every kind of window agrees.
#pragma once

#include "shared/ZelError.h"

#include <string>
#include <vector>

namespace zel::term {

// The host fills these lists; each holds at most this many entries, and an
// Add beyond it raises an error, which the host's command ignores.
constexpr size_t kMaxMenuEntries = 256;

inline void CheckMenuRoom(size_t size) {
    if (size >= kMaxMenuEntries)
        throw zel::ZelError(7, "Too many menu entries", "frmTerm");
}

// Each text of an entry is cut to this many bytes when it is stored.
constexpr size_t kMaxMenuText = 1024;

struct MenuEntry {
    std::string target; // web address or command line
    std::string text;   // menu text
    // The host's target was longer than the bound: what is kept is not
    // what the host meant, so choosing the entry starts nothing.
    bool targetCut = false;

    static MenuEntry FromHost(const std::string& target, const std::string& text) {
        return MenuEntry{target.substr(0, kMaxMenuText), text.substr(0, kMaxMenuText),
                         target.size() > kMaxMenuText};
    }
};

// Entry 0 is the built-in "All Categories" link; host entries follow from 1.
class KnowledgeBaseList {
public:
    static constexpr const char* kHomeAddress = "https://localhost/knowledgebase/";

    KnowledgeBaseList() { Clear(); }
    void Clear() { entries_.assign(1, MenuEntry{kHomeAddress, "All Categories"}); }
    void Add(const std::string& sURL, const std::string& sDesc) {
        CheckMenuRoom(entries_.size());
        entries_.push_back(MenuEntry::FromHost(sURL, sDesc));
    }
    // Entry k belongs to menu item k.
    const std::vector<MenuEntry>& Entries() const { return entries_; }

private:
    std::vector<MenuEntry> entries_;
};

// Entry 0 is never used; entry k belongs to menu item k - 1. With no
// entries the menu shows one disabled "None" item and is disabled.
class RemoteList {
public:
    RemoteList() { Clear(); }
    void Clear() { entries_.assign(1, MenuEntry{}); }
    void Add(const std::string& CommandLine, const std::string& Desc) {
        CheckMenuRoom(entries_.size());
        entries_.push_back(MenuEntry::FromHost(CommandLine, Desc));
    }
    bool MenuEnabled() const { return entries_.size() > 1; }
    const std::vector<MenuEntry>& Entries() const { return entries_; }

private:
    std::vector<MenuEntry> entries_;
};

} // namespace zel::term
