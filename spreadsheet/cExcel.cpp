/*
 * Plug-in object that the host drives through its client interfaces. It lists nine patterns the
 * host matches, and on a match EscTreeProcess starts, ends or shows a capture, opens a file or
 * updates a window. places_ is indexed from 1 to kPlaces, and current_ names the window that later
 * calls and received bytes act on, 0 meaning none. Windows are ended on close, logout, destroy and
 * destruction; the worker runner also stops in the last two.
 */
#include "spreadsheet/cExcel.h"

#include "platform/hostpath/HostPathMapper.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"

#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace zel::sheet {

namespace {

// A pattern's text as the host matches it, its description, and the create flag answered for it.
struct Pattern {
    const char* text;
    const char* desc;
    int32_t createFlag;
};

// Index 1 to 9. Flag 1: the plug-in's own tree (only while it holds the
// stream, that is during a capture); 0: the common tree.
constexpr std::array<Pattern, 9> kPatterns = {{
    {"<31>XLSCAPON<31>", "Capture On", 0},
    {"<31>XLSCAPON {n}<31>", "Capture On", 0},
    {"<31>XLSCAPOFF<31>", "Capture Off", 1},
    {"<31>XLSDIS<31>", "Display Excel", 0},
    {"<31>XLSDIS {x}<31>", "Display Excel, w/callbacks", 0},
    {"<31>XLSPROGADD {n}<31>", "Add Progress bar", 1},
    {"<31>XLSOPEN {x}<31>", "", 0},
    {"<31>XLSMSG {x}<31>", "", 1},
    {"<31>XLSMSG<31>", "", 1},
}};

// Indexes run from 1; an index outside 1 to 9 gives null, and callers then answer 0 or an empty
// string.
const Pattern* patternAt(int16_t index) {
    if (index < 1 || index > static_cast<int16_t>(kPatterns.size()))
        return nullptr;
    return &kPatterns[static_cast<size_t>(index - 1)];
}

// Answered to the host for indexes 1 and 2; every other index answers kGiveStreamBack for 3 or 0.
constexpr int32_t kTakeStream = 2;
constexpr int32_t kGiveStreamBack = 3;

// The argument at index 1. With no arguments or only one, a static empty string is returned, so
// the reference stays valid.
const std::string& firstArg(const zel::EscArgs* args) {
    static const std::string none;
    return args && args->size() > 1 ? (*args)[1] : none;
}

// stat follows links, so a link to a regular file also counts.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

cExcel::cExcel() : cExcel(productionServices()) {}

cExcel::cExcel(SheetServices services) : services_(std::move(services)) {}

// Windows are ended before the runner stops.
cExcel::~cExcel() {
    endWindows();
    if (services_.runner)
        resumeAfterError("cExcel.Terminate", [&] { services_.runner->stop(); });
}

// Only ASCII digits, with no sign or spaces; empty text gives nothing. The check after each digit
// stops overflow: "2147483648" gives nothing.
std::optional<int32_t> cExcel::toInt32(const std::string& digits) {
    if (digits.empty())
        return std::nullopt;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return static_cast<int32_t>(v);
}

// The log is given the text the user reads.
void cExcel::notice(const zel::notify::Notice& notice) {
    if (parent_)
        parent_->WriteLog(notice.text() + "\r\n");
    if (services_.notifier)
        services_.notifier->show(notice);
}

// Place 0, which stands for none, and any place past kPlaces give null.
std::shared_ptr<frmExcel> cExcel::window(int place) const {
    return place >= 1 && place <= kPlaces ? places_[place] : nullptr;
}

std::shared_ptr<frmExcel> cExcel::current() const {
    return window(current_);
}

// The first empty place, else the first whose window is done (that window
// is ended first). Nothing when every window still has work to do.
std::shared_ptr<frmExcel> cExcel::newWindow() {
    // The first pass looks for an empty place and the second for a done window. current_ is set
    // even to 0, so later bytes and calls reach no old window.
    int place = 0;
    for (int i = 1; i <= kPlaces && !place; ++i)
        if (!places_[i])
            place = i;
    for (int i = 1; i <= kPlaces && !place; ++i)
        if (places_[i]->done())
            place = i;
    current_ = place;
    if (!place)
        return nullptr;
    // The done window is ended before it is replaced.
    if (places_[place])
        places_[place]->DestoryMe();
    // Each window gets its own copy of the services; without a mapper, one is built from the ini
    // path as it stands now.
    SheetServices services = services_;
    if (!services.mapFile)
        services.mapFile = [ini = iniFile_](const std::string& hostName) {
            return zel::HostPathMapper::forUser(ini).map(hostName);
        };
    places_[place] = frmExcel::create(services);
    return places_[place];
}

void cExcel::displayStep() {
    auto w = current();
    if (!w)
        return;
    w->Id("");
    w->enableTimer1();
    w->DisplayExcel();
}

// Maps the host name through the ini file's drive settings and requires an existing regular file
// before it takes a window. On failure current_ is set to 0, so later calls do not reach an
// earlier window.
void cExcel::openFile(const std::string& hostName) {
    // The name as the user reads it: host text is Windows-1252.
    const std::string hostPath = Codepages::cp1252ToUtf8(hostName);
    zel::HostPathMapper::Result mapped = zel::HostPathMapper::forUser(iniFile_).map(hostName);
    if (!mapped.ok) {
        current_ = 0;
        notice("The file " + hostPath + " cannot be opened: " + mapped.error);
        return;
    }
    if (!isRegularFile(mapped.path)) {
        current_ = 0;
        notice("The file " + hostPath + " cannot be opened: " + mapped.path +
               " is not an existing file.");
        return;
    }
    auto w = newWindow();
    if (!w) {
        notice("All " + std::to_string(kPlaces) + " capture windows are in use: the file " +
               hostPath + " is not opened. Let earlier captures be shown first.");
        return;
    }
    w->FileName(mapped.path);
    displayStep();
}

// Every window ends: its capture file is deleted, its widgets go. Shown
// workbooks stay where they are.
void cExcel::endWindows() {
    for (int i = 1; i <= kPlaces; ++i) {
        if (!places_[i])
            continue;
        // Each window ends under its own boundary, so a failure does not keep the rest from
        // ending.
        resumeAfterError("cExcel.OnClose", [&] { places_[i]->DestoryMe(); });
        places_[i].reset();
    }
}

// ------------------------------------------------------------- IClientMain

zel::Status cExcel::InitializeClass() noexcept {
    return zel::kOk;
}

zel::Status cExcel::DestroyClass() noexcept {
    // The parent is released first, so notices raised while ending go to the notifier and not to
    // the log.
    parent_.reset();
    endWindows();
    // Work under way ends before the library may be unloaded; its
    // outcomes are dropped.
    if (services_.runner)
        resumeAfterError("cExcel.DestroyClass", [&] { services_.runner->stop(); });
    return zel::kOk;
}

zel::Status cExcel::OnConnection() noexcept {
    return zel::kOk;
}

zel::Status cExcel::OnClose() noexcept {
    endWindows();
    return zel::kOk;
}

zel::Status cExcel::get_ClientReceive(zel::IClientReceive** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status cExcel::get_ClientEscTree(zel::IClientEscTree** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status cExcel::SetClientParent(zel::IClientParent** oParent) noexcept {
    if (!oParent || !*oParent)
        return zel::kPointer;
    // iniFile_ keeps its earlier value when get_IniFile fails.
    parent_ = zel::ZelPtr<zel::IClientParent>(*oParent);
    // term.ini's "Drives" section maps the host's paths.
    std::string path;
    if (zel::succeeded(parent_->get_IniFile(&path)))
        iniFile_ = path;
    return zel::kOk;
}

zel::Status cExcel::PlugInDesc(std::string* result) noexcept {
    return zel::answer(result, "Excel Link");
}

zel::Status cExcel::PlugInID(std::string* result) noexcept {
    return zel::answer(result, "EXCEL");
}

zel::Status cExcel::OnLogOut() noexcept {
    endWindows();
    return zel::kOk;
}

zel::Status cExcel::PlugInVersion(std::string* result) noexcept {
    return zel::answer(result, ZEL_SHEET_VERSION);
}

// ---------------------------------------------------------- IClientReceive

// Without a window (all places were in use) the byte is dropped.
zel::Status cExcel::ReceiveData(uint8_t Ch) noexcept {
    // current_ of 0 gives no window.
    if (frmExcel* w = current_ ? places_[current_].get() : nullptr)
        resumeAfterError("cExcel.ReceiveData", [&] { w->WriteCapture(Ch); });
    return zel::kOk;
}

// ---------------------------------------------------------- IClientEscTree

zel::Status cExcel::get_EscTreeCount(int16_t* result) noexcept {
    return zel::answer(result, static_cast<int16_t>(kPatterns.size()));
}

zel::Status cExcel::get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->createFlag : 0;
    return zel::kOk;
}

zel::Status cExcel::get_EscTreeString(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->text : "";
    return zel::kOk;
}

zel::Status cExcel::get_EscTreeDesc(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    const Pattern* p = patternAt(Index);
    *result = p ? p->desc : "";
    return zel::kOk;
}

zel::Status cExcel::EscTreeProcess(int16_t Index, zel::EscArgs* aEscArg, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    *result = 0;
    // Taken before the switch; an empty string when no argument came.
    const std::string& arg = firstArg(aEscArg);
    resumeAfterError("cExcel.EscTreeProcess", [&] {
        switch (Index) {
        case 1:
        case 2: {
            *result = kTakeStream; // taken even when the capture is dropped
            // A size beyond 32 bits is no size: the capture still runs.
            const int32_t size = Index == 2 ? toInt32(arg).value_or(0) : 0;
            if (auto w = newWindow())
                w->StartCapture(size);
            else
                notice("All " + std::to_string(kPlaces) +
                       " capture windows are in use: this capture is dropped. Let earlier "
                       "captures be shown first, then have it sent again.");
            break;
        }
        case 3:
            *result = kGiveStreamBack;
            // Ends the capture of whichever window is current, which is the one the last
            // capture-on call took.
            if (auto w = current())
                w->EndCapture();
            break;
        case 4:
        case 5:
            displayStep();
            break;
        case 6:
            // A progress argument that is not all digits is ignored.
            if (auto w = current())
                if (auto n = toInt32(arg))
                    w->AddToProgressBar(*n);
            break;
        case 7:
            openFile(arg);
            break;
        case 8:
        case 9:
            if (auto w = current())
                w->UpdateStatusMsg(Index == 8 ? arg : std::string());
            break;
        // Unknown indexes answer 0.
        default:
            break;
        }
    });
    return zel::kOk;
}

} // namespace zel::sheet
