#include "terminal/clsTerminal.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"
#include "terminal/HostNumber.h"

#include <string_view>
#include <utility>

#ifndef ZELCLTTERM_VERSION
#define ZELCLTTERM_VERSION "0.0.0"
#endif

namespace zel::term {

namespace {

constexpr int kErrObjectNotSet = 91;

template <class A> std::string_view Arg(const A& a, size_t k) {
    if (k >= a.size())
        zel::raiseSubscript("clsTerminal.EscTreeProcess");
    return a[k];
}

// The same as a text of its own, for the members that keep it.
template <class A> std::string ArgText(const A& a, size_t k) {
    return std::string(Arg(a, k));
}

// A number in host text. Up to four plain digits, what nearly every
// sequence carries, are read on the spot; anything else (blanks, a sign, a
// fraction, a value that may not fit) takes the full conversion.
inline int16_t ToNumber(std::string_view text) {
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0'); };
    if (text.size() == 1 && digit(text[0]) < 10)
        return static_cast<int16_t>(digit(text[0]));
    if (text.size() == 2 && digit(text[0]) < 10 && digit(text[1]) < 10)
        return static_cast<int16_t>(digit(text[0]) * 10 + digit(text[1]));
    if (!text.empty() && text.size() <= 4) {
        int value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return ToInt16(text);
            value = value * 10 + (c - '0');
        }
        return static_cast<int16_t>(value);
    }
    return ToInt16(text);
}

template <class A> int16_t Number(const A& a, size_t k) {
    return ToNumber(Arg(a, k));
}

// Help-box text: bytes 254 and then bytes 30 become CR LF.
std::string HelpText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        if (static_cast<uint8_t>(c) == 254 || static_cast<uint8_t>(c) == 30)
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// ---- screen actions that several patterns share

// Row first, then column, both counted from 1.
void CursorTo(ScreenModel& s, clsTerminal::Args a) {
    const int row = Number(a, 1) - 1;
    const int col = Number(a, 2) - 1;
    s.SetCursor(col, row);
}

// The patterns with a count capture it; the others move by one. The sum is
// taken in full width and then kept on the screen, so that any count stops
// at the edge. A count of 0 does not move.
int MoveCount(clsTerminal::Args a) {
    return a.size() > 1 ? Number(a, 1) : 1;
}

void CursorUp(ScreenModel& s, clsTerminal::Args a) {
    s.SetCursorY(s.CursorY() - MoveCount(a));
}

void CursorDown(ScreenModel& s, clsTerminal::Args a) {
    s.SetCursorY(s.CursorY() + MoveCount(a));
}

void CursorForward(ScreenModel& s, clsTerminal::Args a) {
    s.SetCursorX(s.CursorX() + MoveCount(a));
}

void CursorBack(ScreenModel& s, clsTerminal::Args a) {
    s.SetCursorX(s.CursorX() - MoveCount(a));
}

void ClearEndOfLine(ScreenModel& s, clsTerminal::Args) {
    s.ClearEndOfLine();
}

void ClearEndOfScreen(ScreenModel& s, clsTerminal::Args) {
    s.ClearEndOfScreen();
}

// The general reading of an attribute list, item by item: the non-empty
// arguments, joined with ";" and split again at every ";" (the "{X}" run of
// the longer pattern may hold further codes), that is the items of each
// non-empty argument in turn, read where they are.
[[gnu::noinline]] void ApplyAttributeItems(ScreenModel& s, clsTerminal::Args a) {
    for (size_t k = 1; k < a.size(); ++k) {
        const std::string_view arg = a[k];
        if (arg.empty())
            continue;
        // The usual argument: one code of one or two digits.
        const unsigned d0 = static_cast<unsigned>(arg[0] - '0');
        if (d0 < 10 && arg.size() <= 2) {
            if (arg.size() == 1) {
                s.term_setattr(static_cast<uint8_t>(d0));
                continue;
            }
            const unsigned d1 = static_cast<unsigned>(arg[1] - '0');
            if (d1 < 10) {
                s.term_setattr(static_cast<uint8_t>(d0 * 10 + d1));
                continue;
            }
        }
        const char* p = arg.data();
        const char* const end = p + arg.size();
        for (;;) {
            const char* const begin = p;
            while (p != end && *p != ';')
                ++p;
            if (p == begin)
                throw zel::ZelError(kErrInvalidCall, "Invalid procedure call or argument",
                                    "clsTerminal.EscTreeProcess");
            // A text item is a code number; an item that starts with a
            // control byte is that byte's code.
            int code = static_cast<uint8_t>(*begin);
            if (code >= 32) {
                code = ToNumber(std::string_view(begin, static_cast<size_t>(p - begin)));
                if (code < 0 || code > 255)
                    throw zel::ZelError(kErrInvalidCall, "Invalid procedure call or argument",
                                        "clsTerminal.EscTreeProcess");
            }
            s.term_setattr(static_cast<uint8_t>(code));
            if (p == end)
                break;
            ++p; // the ";"
        }
    }
}

// The colour pair is the escape a screen full of colour sends most: it is
// read here on the spot, any other list item by item.
void SetAttributes(ScreenModel& s, clsTerminal::Args a) {
    // The usual list: a colour pair, two codes of two digits each.
    if (a.size() == 3 && a[1].size() == 2 && a[2].size() == 2) {
        const std::string_view f = a[1];
        const std::string_view b = a[2];
        const unsigned f0 = static_cast<unsigned>(f[0] - '0');
        const unsigned f1 = static_cast<unsigned>(f[1] - '0');
        const unsigned b0 = static_cast<unsigned>(b[0] - '0');
        const unsigned b1 = static_cast<unsigned>(b[1] - '0');
        // One test for all four: a value of 10 or more makes the OR 10 or
        // more. Digits whose OR reaches 10 (an 8 or 9 with a 2, 3, 6 or 7)
        // take the general way, which reads them the same; so does the
        // reset code 48, so that this way calls nothing and costs no more
        // than its loads and stores.
        const auto fore = static_cast<uint8_t>(f0 * 10 + f1);
        const auto back = static_cast<uint8_t>(b0 * 10 + b1);
        if ((f0 | f1 | b0 | b1) < 10 && fore != 48 && back != 48) {
            s.term_setattr(fore);
            s.term_setattr(back);
            return;
        }
    }
    ApplyAttributeItems(s, a);
}

} // namespace

// ---------------------------------------------------------------- pattern table

// One pattern the terminal registers: its text and description, as the host
// reads them through get_EscTreeString and get_EscTreeDesc, and its action
// (none: the sequence is only taken out of the stream).
struct clsTerminal::PatternRow {
    const char* pattern;
    const char* description;
    ScreenAction screen = nullptr;
    SessionAction session = nullptr;

    constexpr PatternRow(const char* p, const char* d) : pattern(p), description(d) {}
    constexpr PatternRow(const char* p, const char* d, ScreenAction a)
        : pattern(p), description(d), screen(a) {}
    constexpr PatternRow(const char* p, const char* d, SessionAction a)
        : pattern(p), description(d), session(a) {}
};

// In the order of their indexes, from 1. A new sequence is one row here,
// with its action beside it: a function of the screen or of this object.
const clsTerminal::PatternRow clsTerminal::kPatterns[] = {
    {"<ESC>[H", "Home", [](ScreenModel& s, Args) { s.SetCursor(0, 0); }},
    {"<27>[{N};{N}H", "@(,)", CursorTo},
    {"<27>[{N}A", "CursorUp", CursorUp},
    {"<27>[A", "CursorUp", CursorUp},
    {"<27>[{N}B", "CursorDown", CursorDown},
    {"<27>[B", "CursorDown", CursorDown},
    {"<27>[{N}C", "CursorForward", CursorForward},
    {"<27>[C", "CursorForward", CursorForward},
    {"<27>[{N}D", "CursorBack", CursorBack},
    {"<27>[D", "CursorBack", CursorBack},
    {"<ESC>[{N};{N}f", "ForceCursorPosition", CursorTo},
    {"<ESC>[s", "SaveCursor"},    // taken out only
    {"<ESC>[u", "RestoreCursor"}, // taken out only
    {"<ESC>D", "ScrollDown"},     // taken out only
    {"<ESC>M", "ScrollUp"},       // taken out only
    {"<ESC>H", "SetTab"},         // taken out only
    {"<ESC>[g", "ClearTab"},      // taken out only
    {"<ESC>[3g", "ClearAllTabs"}, // taken out only
    {"<ESC>[K", "Clear EOL", ClearEndOfLine},
    {"<ESC>[0K", "Clear EOL", ClearEndOfLine},
    {"<ESC>[1K", "Clear SOL", [](ScreenModel& s, Args) { s.ClearStartOfLine(); }},
    {"<ESC>[2K", "Clear whole line", [](ScreenModel& s, Args) { s.ClearLine(); }},
    {"<ESC>[J", "Clear EOS", ClearEndOfScreen},
    {"<ESC>[0J", "Clear EOS", ClearEndOfScreen},
    {"<ESC>[1J", "Clear SOS", [](ScreenModel& s, Args) { s.ClearBeginOfScreen(); }},
    {"<ESC>[2J", "Clear Screen", [](ScreenModel& s, Args) { s.ClearScreen(); }},
    {"<ESC>[i", "Print Screen"},           // taken out only
    {"<ESC>[1i", "Print Line"},            // taken out only
    {"<ESC>[{N};<34>{X}<34>p", "Set Key"}, // taken out only
    {"<ESC>[{N}m", "Set Attribute", SetAttributes},
    {"<ESC>[{N};{X}m", "Set Attribute", SetAttributes},
    {"<27><8>L0<term>", "LogOff", [](clsTerminal& t, Args) { t.ApplyLogon(false); }},
    {"<27><8>L1<term>", "LogOn", [](clsTerminal& t, Args) { t.ApplyLogon(true); }},
    // The "{X}" is not used.
    {"<27><8>L1 {X}<term>", "LogOn", [](clsTerminal& t, Args) { t.ApplyLogon(true); }},
    {"<27><8>SIZE {N},{N}<term>", "Size Screen", [](clsTerminal& t, Args a) { t.SizeScreen(a); }},
    {"<27><8>NS<TERM>", "NewScreen", [](clsTerminal& t, Args) { t.NewScreen(); }},
    {"<27><8>CS<TERM>", "CloseScreen", [](clsTerminal& t, Args) { t.CloseScreen(); }},
    // The definition is not saved.
    {"<27><8>FKEY {x};{x}<TERM>", "SetFunction Key",
     [](clsTerminal& t, Args a) {
         t.functionKeys_.SetFuncKey(ArgText(a, 1), ArgText(a, 2), false, t.iniFile_);
     }},
    {"<31>HELPBOX {n} {n},{n},{n},{n} {x}<31>", "Display Help box",
     [](clsTerminal& t, Args a) { t.ShowHelp(a); }},
    {"<31>HELPBOX {n} HIDE<31>", "Hide Help box",
     [](clsTerminal& t, Args a) { t.Current().HideHelpBox(Number(a, 1)); }},
    {"<31>KB {X},{X}<31>", "KB Add",
     [](clsTerminal& t, Args a) { t.Current().AddKB(ArgText(a, 1), ArgText(a, 2)); }},
    {"<31>KB Clear<31>", "KB Clear", [](clsTerminal& t, Args) { t.Current().ClearKB(); }},
    {"<31>REMOTE [{X}] \"{X}\"<31>", "Remote Add",
     [](clsTerminal& t, Args a) { t.Current().AddRemote(ArgText(a, 1), ArgText(a, 2)); }},
    {"<31>REMOTE CLEAR<31>", "remote Clear",
     [](clsTerminal& t, Args) { t.Current().ClearRemote(); }},
};

// ---------------------------------------------------------------- life cycle

clsTerminal::clsTerminal(TerminalWindowFactory factory) : factory_(std::move(factory)) {
    RegisterPatterns();
}

clsTerminal::~clsTerminal() {
    // The host is gone or going: no window may reach it from here on.
    held_ = nullptr;
    parent_.reset();
    current_ = nullptr;
    for (auto& w : windows_) {
        if (!w)
            continue;
        zel::resumeAfterError("clsTerminal.Class_Terminate", [&] {
            w->SetCallback(nullptr);
            w->Unload();
        });
        w.reset();
    }
}

// The contract's boundary, keeping what failed for the next caller to read.
template <class F> zel::Status clsTerminal::Guarded(F&& body) noexcept {
    return zel::guarded(std::forward<F>(body), [this](const zel::CaughtError& e) {
        lastErrorNumber_ = e.number;
        lastErrorText_ = e.text;
    });
}

void clsTerminal::AddEsc(const PatternRow& row) {
    if (escCount_ + 1 >= kTableSize)
        zel::raiseSubscript("clsTerminal.AddEsc");
    ++escCount_;
    entries_[static_cast<size_t>(escCount_)] =
        EscEntry{row.pattern, row.description, row.screen, row.session};
}

void clsTerminal::RegisterPatterns() {
    for (const PatternRow& row : kPatterns)
        AddEsc(row);
}

void clsTerminal::NoWindow() {
    throw zel::ZelError(kErrObjectNotSet, "Object variable not set", "clsTerminal");
}

zel::IClientParent& clsTerminal::Parent() const {
    if (!parent_)
        throw zel::ZelError(kErrObjectNotSet, "Object variable not set", "clsTerminal");
    return *parent_.get();
}

ITerminalWindow* clsTerminal::WindowAt(int place) const {
    if (place < 0 || place >= kStackPlaces)
        return nullptr;
    return windows_[static_cast<size_t>(place)].get();
}

// ---------------------------------------------------------------- IClientMain

zel::Status clsTerminal::InitializeClass() noexcept {
    return Guarded([&] {
        loggedIn_ = 0;
        Parent().get_ConnectionName(&profile_);
        Parent().get_IniFile(&iniFile_);
        stackIndex_ = -1;
        NewTerminalWindow();
    });
}

zel::Status clsTerminal::DestroyClass() noexcept {
    // Each step goes on whatever the one before did.
    ReleaseWindow();
    parent_.reset();
    for (auto& w : windows_) {
        if (!w)
            continue;
        zel::resumeAfterError("clsTerminal.DestroyClass", [&] { w->Unload(); });
    }
    stackIndex_ = 0;
    return zel::kOk;
}

zel::Status clsTerminal::OnConnection() noexcept {
    return Guarded([&] {
        functionKeys_.LoadFunctionKeys(iniFile_);
        ITerminalWindow& w = Current();
        if (!w.Loaded()) {
            // The user closed this screen before the line dropped: it is
            // shown again, so it is loaded and wired like a new window.
            w.Load();
            WireWindow(w);
        }
        w.SetWindowState(kWindowMaximized);
        w.DisplayTerminalWindows();
        w.TerminalOpen();
        w.SetFocus();
    });
}

zel::Status clsTerminal::OnClose() noexcept {
    return Guarded([&] { Current().TerminalClose(); });
}

zel::Status clsTerminal::get_ClientReceive(zel::IClientReceive** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsTerminal::get_ClientEscTree(zel::IClientEscTree** result) noexcept {
    return zel::answerInterface(result, this);
}

zel::Status clsTerminal::SetClientParent(zel::IClientParent** oParent) noexcept {
    if (!oParent)
        return zel::kPointer;
    parent_ = zel::ZelPtr<zel::IClientParent>(*oParent);
    return zel::kOk;
}

zel::Status clsTerminal::CheckTimer() noexcept {
    // A chunk that gave the stream to another plug-in after screen actions
    // ended without the terminal's ReceiveEnd: its hold ends here at the
    // latest.
    ReleaseWindow();
    return zel::kOk;
}

zel::Status clsTerminal::get_Enabled(zel::VBool* result) noexcept {
    return zel::answer(result, zel::kTrue);
}

zel::Status clsTerminal::put_Enabled(zel::VBool) noexcept {
    return zel::kOk;
}

zel::Status clsTerminal::CanEnableDisable(zel::VBool* result) noexcept {
    return zel::answer(result, zel::kFalse);
}

zel::Status clsTerminal::PlugInDesc(std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    return Guarded([&] { *result = "Terminal Window"; });
}

zel::Status clsTerminal::PlugInID(std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    return Guarded([&] { *result = "TERM"; });
}

zel::Status clsTerminal::OnLogin() noexcept {
    ApplyLogon(true);
    return zel::kOk;
}

zel::Status clsTerminal::OnLogOut() noexcept {
    ApplyLogon(false);
    return zel::kOk;
}

zel::Status clsTerminal::PlugInVersion(std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    return Guarded([&] { *result = ZELCLTTERM_VERSION; });
}

// ---------------------------------------------------------------- IClientReceive

zel::Status clsTerminal::ReceiveStart() noexcept {
    ReleaseWindow(); // left by a chunk that ended with another receiver
    return zel::kOk;
}

zel::Status clsTerminal::ReceiveEnd() noexcept {
    // Window events run when control returns to the event loop; the window
    // only learns that the chunk is over, to draw what changed.
    ReleaseWindow();
    return Guarded([&] {
        if (current_)
            current_->ChunkEnd();
    });
}

zel::Status clsTerminal::ReceiveData(uint8_t Ch) noexcept {
    return Guarded([&] { Current().WriteTerm(Ch); });
}

zel::Status clsTerminal::ReceiveRun(const uint8_t* bytes, size_t count) noexcept {
    if (!bytes && count)
        return zel::kPointer;
    zel::Status status = zel::kOk;
    size_t done = 0;
    while (done < count) {
        // The window writes the bytes in as few steps as it can and counts
        // them; a byte that fails is passed over, as a failing ReceiveData
        // call is, and the next one is written.
        const zel::Status s = Guarded([&] { Current().WriteText(bytes, count, done); });
        if (zel::failed(s)) {
            status = s;
            ++done;
        }
    }
    return status;
}

// ---------------------------------------------------------------- IClientEscTree

zel::Status clsTerminal::get_EscTreeCount(int16_t* result) noexcept {
    return zel::answer(result, escCount_);
}

zel::Status clsTerminal::get_EscTreeCreateFlag(int16_t, int32_t* result) noexcept {
    // Every pattern goes into the host's common tree.
    return zel::answer(result, 0);
}

zel::Status clsTerminal::get_EscTreeString(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    if (Index < 0 || Index >= kTableSize)
        return zel::kInvalidArg;
    return Guarded([&] { *result = entries_[static_cast<size_t>(Index)].pattern; });
}

zel::Status clsTerminal::get_EscTreeDesc(int16_t Index, std::string* result) noexcept {
    if (!result)
        return zel::kPointer;
    if (Index < 0 || Index >= kTableSize)
        return zel::kInvalidArg;
    return Guarded([&] { *result = entries_[static_cast<size_t>(Index)].desc; });
}

zel::Status clsTerminal::EscTreeProcess(int16_t Index, zel::EscArgs* aEscArg,
                                        int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    // The terminal never takes the stream.
    *result = 0;
    if (!aEscArg)
        return zel::kPointer;
    if (Index < 0 || Index >= kTableSize)
        return zel::kInvalidArg;
    const EscEntry& entry = entries_[static_cast<size_t>(Index)];
    return Guarded([&] {
        argViews_.assign(aEscArg->begin(), aEscArg->end());
        RunAction(entry, Args{argViews_.data(), argViews_.size()});
    });
}

zel::Status clsTerminal::EscTreeProcessViews(int16_t Index, const std::string_view* args,
                                             size_t count, int32_t* result) noexcept {
    if (!result)
        return zel::kPointer;
    *result = 0;
    if (!args && count)
        return zel::kPointer;
    if (Index < 0 || Index >= kTableSize)
        return zel::kInvalidArg;
    const EscEntry& entry = entries_[static_cast<size_t>(Index)];
    return Guarded([&] { RunAction(entry, Args{args, count}); });
}

// ---------------------------------------------------------------- dispatch

void clsTerminal::HoldWindow(ITerminalWindow& w) {
    if (held_ == &w)
        return;
    ReleaseWindow();
    w.DataReceiveStart();
    held_ = &w;
}

void clsTerminal::ReleaseWindow() noexcept {
    // Ends the hold also when it was begun by an action that failed, so that
    // a bad sequence never leaves the cursor stopped.
    if (ITerminalWindow* w = std::exchange(held_, nullptr)) {
        zel::resumeAfterError(
            "clsTerminal.ReleaseWindow", [&] { w->DataReceiveEnd(); }, parent_.get());
    }
}

void clsTerminal::RunAction(const EscEntry& entry, Args a) {
    if (entry.screen) {
        // One hold of the cursor serves the screen actions of a whole chunk
        // (and the bytes between them); it ends with the chunk, or before an
        // action that is not a screen action.
        ITerminalWindow& w = Current();
        HoldWindow(w);
        entry.screen(w.Screen(), a);
        return;
    }
    ReleaseWindow();
    if (entry.session)
        entry.session(*this, a);
}

void clsTerminal::SizeScreen(Args a) {
    const int16_t cols = Number(a, 1);
    const int16_t rows = Number(a, 2);
    // A size the screen buffer cannot hold is refused before it is kept,
    // so that no later screen is given it either.
    if (cols > kMaxColumns || rows > kMaxRows)
        zel::raiseSubscript("clsTerminal.SizeScreen");
    keptCols_ = cols;
    keptRows_ = rows;
    sizeKept_ = true;
    Current().ScreenSize(keptCols_, keptRows_);
}

void clsTerminal::ShowHelp(Args a) {
    const int16_t index = Number(a, 1);
    const int16_t top = Number(a, 2);
    const int16_t left = Number(a, 3);
    const int16_t width = Number(a, 4);
    const int16_t height = Number(a, 5);
    Current().ShowHelpBox(index, top, left, width, height, HelpText(Arg(a, 6)));
}

// ---------------------------------------------------------------- window stack

void clsTerminal::NewTerminalWindow() {
    if (stackIndex_ + 1 >= kStackPlaces)
        zel::raiseSubscript("clsTerminal.NewTerminalWindow");
    std::unique_ptr<ITerminalWindow> w = factory_();
    w->Load();
    WireWindow(*w);
    ++stackIndex_;
    auto& place = windows_[static_cast<size_t>(stackIndex_)];
    if (place) {
        place->SetCallback(nullptr);
        place->Unload();
    }
    place = std::move(w);
    current_ = place.get();
}

void clsTerminal::WireWindow(ITerminalWindow& w) {
    w.SetConnectionProfile(profile_);
    w.SetIniFile(iniFile_);
    w.SetCallback(this);
}

void clsTerminal::NewScreen() {
    // With every place in use the request is ignored: no window is made.
    if (stackIndex_ + 1 >= kStackPlaces)
        return;
    ITerminalWindow& below = Current();
    below.TurnOnOffCursor(false);
    below.DataReceiveEnd();
    NewTerminalWindow();
    ITerminalWindow& w = *current_;
    w.SetWindowState(below.PrevWindowState());
    // Before any Size Screen command the new screen takes the size of the
    // screen below it.
    if (sizeKept_)
        w.ScreenSize(keptCols_, keptRows_);
    else
        w.ScreenSize(below.Screen().CharsPerLine(), below.Screen().LinesPerPage());
    w.DisplayTerminalWindows();
    w.TerminalOpen();
    w.Logon(loggedIn_ == 1);
    w.MakeActive();
    w.SetFocus();
}

void clsTerminal::CloseScreen() {
    if (stackIndex_ <= 0)
        return;
    current_ = nullptr;
    auto& place = windows_[static_cast<size_t>(stackIndex_)];
    // Its closing step calls WindowHasClosed, which does nothing here
    // because the index is not 0.
    place->Unload();
    place.reset();
    --stackIndex_;
    current_ = windows_[static_cast<size_t>(stackIndex_)].get();
    ITerminalWindow& w = Current();
    w.MakeActive();
    w.TurnOnOffCursor(true);
    w.SetFocus();
    // The user closed the first window while an extra screen was on top;
    // now that it is on top again, its close ends the session as it would
    // have then, rather than leave a connection without a window.
    if (stackIndex_ == 0 && !w.Loaded())
        WindowHasClosed();
}

void clsTerminal::ApplyLogon(bool b) {
    // Each step runs whatever the one before did.
    zel::resumeAfterError(
        "clsTerminal.ApplyLogon", [&] { Current().Logon(b); }, parent_.get());
    if (b) {
        loggedIn_ = 1;
        if (parent_)
            parent_->SendCommand("INIT");
    } else {
        loggedIn_ = 0;
    }
}

// ---------------------------------------------------------------- ITerminalCallBack

void clsTerminal::WindowHasClosed() {
    // Closing the first window while no extra screen is open ends the
    // session. The host may release this object inside CloseConnection:
    // the call holds a reference of its own until it is over.
    if (stackIndex_ != 0 || !parent_)
        return;
    zel::ZelPtr<zel::IClientMain> self(this);
    auto closeConnection = [this, self] {
        if (parent_) {
            zel::ZelPtr<zel::IClientParent> parent = parent_;
            parent->CloseConnection();
        }
    };
    if (defer_)
        defer_(std::move(closeConnection));
    else
        closeConnection();
}

std::string clsTerminal::FuncKey(int16_t KeyNo) {
    return functionKeys_.FuncKey(KeyNo);
}

void clsTerminal::SendBreak() {
    const zel::Status st = Parent().SendBreak();
    if (zel::failed(st))
        throw zel::ZelError(-1, "The break could not be sent", "clsTerminal.SendBreak");
}

void clsTerminal::SendTermData(const std::string& Value) {
    Parent().SendString(Value);
}

void clsTerminal::SendCommand(const std::string& Value) {
    Parent().SendCommand(Value);
}

} // namespace zel::term
