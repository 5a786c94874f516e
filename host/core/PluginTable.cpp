/*
 * Fills the plug-in table in load order and releases each entry's interfaces, pattern object
 * first.
 */
#include "host/core/PluginTable.h"

namespace zel {

int PluginTable::add(ZelPtr<IClientMain> main) {
    if (full())
        return 0;
    ++count_;
    // Counted up first, so the first plug-in gets index 1.
    entries_[static_cast<size_t>(count_)].main = std::move(main);
    return count_;
}

void PluginTable::releaseAll() {
    for (int i = 1; i <= count_; ++i) {
        PluginEntry& e = entries_[static_cast<size_t>(i)];
        e.escTree.reset();
        e.receiverRun.reset();
        e.receiver.reset();
        e.main.reset();
    }
}

} // namespace zel
