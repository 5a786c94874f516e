// The plug-in tables of the session: up to 100 plug-ins, indexed from 1 in
// load order (index 0 is never used), with the stream's current owner.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"
#include "plugin-interfaces/zelfastpath.h"

#include <array>

namespace zel {

struct PluginEntry {
    ZelPtr<IClientMain> main;            // kept from loading to the unload step
    ZelPtr<IClientReceive> receiver;     // what ClientReceive returned at loading
    ZelPtr<IClientFastPath> receiverRun; // the receiver's shortcut for runs, when it has one
    ZelPtr<IClientEscTree> escTree;      // what ClientEscTree returned at the last tree build
};

class PluginTable {
public:
    static constexpr int kMaxPlugins = 100;

    int count() const { return count_; }
    bool full() const { return count_ >= kMaxPlugins; }
    // index is 1-based; valid from 1 to count().
    PluginEntry& at(int index) { return entries_.at(static_cast<size_t>(index)); }
    const PluginEntry& at(int index) const { return entries_.at(static_cast<size_t>(index)); }
    bool valid(int index) const { return index >= 1 && index <= count_; }

    // Adds a plug-in and returns its index, or 0 when the table is full.
    int add(ZelPtr<IClientMain> main);

    // Releases, for each plug-in in load order, its pattern object, its
    // receiver and its main interface.
    void releaseAll();

    // Index of the plug-in that receives unclaimed bytes (1 at start).
    int currentReceiver = 1;
    // The tree the matcher starts from: 0 = the common tree, else a plug-in index.
    int currentTree = 0;
    // Set for good when the host's add-in query is first recognised.
    bool addInQuerySeen = false;

private:
    std::array<PluginEntry, kMaxPlugins + 1> entries_{};
    int count_ = 0;
};

} // namespace zel
