// Host bytes through the receive path into the spreadsheet plug-in: the
// input is cut into chunks at byte 0xFF, and after each chunk Timer1's
// 100 ms pass, so captures, displays and opened files are processed and
// shown (to an opener that starts nothing), definitions read by the
// interpreter. Sizes, paths and capture bytes are all the host's. Every
// workbook saved must be a package whose parts are well-formed XML. The
// host's drive, the shown workbooks and the temporary files are in a
// private folder of this run under $TMPDIR, which goes however the run
// ends.
#include "fuzz/RunFolder.h"
#include "host/core/ReceivePath.h"
#include "platform/workbook/tests/PackageXmlCheck.h"
#include "spreadsheet/cExcel.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/ThroughCore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Services = zeltest::ManualReceiveServices;

class QuietNotifier : public zel::notify::Notifier {
public:
    void show(const zel::notify::Notice&) override {}
};

class NoOpener : public zel::IDesktopOpener {
public:
    std::string startDetached(const std::string&, const std::vector<std::string>&) override {
        return {};
    }
};

struct World {
    const std::string folder; // the run's
    explicit World(const char* runFolder) : folder(runFolder) {
        fillDrive();
        std::ofstream(file("term.ini")) << "[Drives]\nC=" << file("c") << "\n";
        std::filesystem::create_directories(file("tmp"));
        ::setenv("TMPDIR", file("tmp").c_str(), 1);
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // The host's drive as each input finds it: one text file.
    void fillDrive() {
        std::error_code ec;
        std::filesystem::remove_all(file("c"), ec);
        std::filesystem::create_directories(file("c/data"));
        std::ofstream(file("c/data/list.txt")) << "a\t1\r\nb\t2\r\n";
    }
    // Every package a save left, in the shown workbooks' folder and on the
    // drive, checked; anything else there is the drive's own.
    void checkSaved() {
        std::error_code ec;
        for (const char* where : {"books", "c"}) {
            for (auto it = std::filesystem::recursive_directory_iterator(file(where), ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (!it->is_regular_file())
                    continue;
                char head[2] = {};
                std::ifstream(it->path(), std::ios::binary).read(head, 2);
                if (head[0] != 'P' || head[1] != 'K')
                    continue;
                const std::string fault = workbooktest::packageXmlFault(it->path().string());
                if (!fault.empty()) {
                    std::fprintf(stderr, "%s is not well-formed: %s\n", it->path().c_str(),
                                 fault.c_str());
                    std::abort();
                }
            }
        }
    }
};

World* gWorld = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static World world(zelfuzz::makeRunFolder("sheet-fuzz"));
    gWorld = &world;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = *gWorld;
    zeltest::ManualClock clock;
    zel::sheet::SheetServices s;
    s.notifier = std::make_shared<QuietNotifier>();
    s.opener = std::make_shared<NoOpener>();
    s.clock = &clock;
    s.workbookFolder = world.file("books");
    s.workbookStem = [] { return std::string("Capture"); };
    s.interpreter = zel::sheet::interpretDefinition;

    zel::PluginTable table;
    Services services(clock);
    zel::ReceivePath path(table, services);
    auto parent = zel::makeObject<zeltest::RecordingParent>(world.file("term.ini"));
    auto terminal = zel::makeObject<zeltest::QuietPlugin>();
    auto excel = zel::makeObject<zel::sheet::cExcel>(s);
    zel::IClientParent* p = parent.get();
    excel->SetClientParent(&p);
    for (zel::IClientMain* m : {static_cast<zel::IClientMain*>(terminal.get()),
                                static_cast<zel::IClientMain*>(excel.get())}) {
        int i = table.add(zel::ZelPtr<zel::IClientMain>(m));
        m->get_ClientReceive(table.at(i).receiver.put());
    }
    path.BuildEscTrees();
    path.ResetEscMatch(true);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        size_t cut = bytes.find('\xff');
        path.receiveChunk(bytes.substr(0, cut));
        clock.advance(100);
        bytes = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
    }
    excel->DestroyClass();
    path.DestroyEscTrees();
    table.releaseAll();
    world.checkSaved();
    std::error_code ec;
    std::filesystem::remove_all(world.file("books"), ec);
    world.fillDrive();
    // Definitions nothing read are kept for the user: not across inputs.
    std::filesystem::remove_all(world.file("tmp"), ec);
    std::filesystem::create_directories(world.file("tmp"), ec);
    return 0;
}
