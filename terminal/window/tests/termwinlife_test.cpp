// The terminal window's life cycle: closing, the Knowledge Base and Remote
// menus with the programs they start, and the Font and Printer settings.
#include "shared/IniFile.h"
#include "terminal/window/TermLauncher.h"
#include "terminal/window/tests/InputHarness.h"
#include "terminal/window/tests/TermIniTest.h"
#include "testsupport/ControlCharacters.h"
#include "testsupport/TextFits.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fstream>
#include <sys/stat.h>

using zel::term::frmTerm;

namespace {

// One record for each start the window asked for, kept in call order. The folder is empty for
// detached and followed starts, and the failure callback is set only by startFollowed. Tests can
// therefore tell a followed opener start from a plain one, and can call the callback later to act
// out a failure that comes after the start.
struct StartedProcess {
    std::string program;
    std::vector<std::string> args;
    std::string dir;
    zel::ProgramFailed failed; // the desktop opener's, followed
};

// Records programs and the desktop opener's starts, in order.
class RecordingStarter : public zel::termlaunch::IProcessStarter, public zel::IDesktopOpener {
public:
    // Keeps the program, its arguments and its working folder. It returns an empty string, and the
    // tests that attach this recorder expect no message after such a start.
    std::string start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir) override {
        started.push_back({program, args, dir, {}});
        return {};
    }
    // A detached start has no folder, so dir stays empty in the record.
    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override {
        started.push_back({program, args, {}, {}});
        return {};
    }
    // Holds on to the failure callback without calling it. ADesktopOpenerThatFailsLaterIsTold
    // later calls it by hand, with chosen exit statuses, to stand for an opener that fails after
    // it started.
    std::string startFollowed(const std::string& program, const std::vector<std::string>& args,
                              zel::ProgramFailed failed) override {
        started.push_back({program, args, {}, std::move(failed)});
        return {};
    }
    // Gives the same object both roles on one window, so program starts and opener starts land in
    // one list in the order they happened. Call it before any menu item is triggered, or that
    // start is not recorded.
    void attach(zel::term::frmTerm& window) {
        window.setProcessStarter(this);
        window.setDesktopOpener(this);
    }
    // Filled by all three start methods in call order. Tests index it by the order in which they
    // triggered the items.
    std::vector<StartedProcess> started;
};

// Gives the menu's item texts in menu order, which is the form the menu tests compare against.
QStringList captions(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        out << a->text();
    }
    return out;
}

// A file that cannot be opened reads as an empty string rather than failing. A record the stub has
// not written yet then simply does not match.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll().toStdString();
}

// The inner block closes the stream, which flushes the text, before the permissions change. The
// script is then complete by the time anything runs it. Only the owner gets read, write and
// execute.
void writeExecutable(const QString& path, const std::string& text) {
    { std::ofstream(path.toStdString()) << text; }
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// ---- closing

TEST(TermClosing, HostBytesReachAUserClosedExtraScreenUntilCloseScreen) {
    // A screen the host opened and the user closed still takes the host's bytes. The connection
    // stays up until the host closes that screen itself.
    InputHarness h;
    frmTerm* first = &h.window();
    h.feed("<ESC><8>NS<13>");
    // The feed opened a second screen, so the stack index went from 0 to 1 and h.window() now
    // gives the new window.
    ASSERT_EQ(h.terminal().StackIndex(), 1);
    frmTerm* extra = &h.window();
    ASSERT_NE(first, extra);
    // Events are processed so that the window's close handling runs before the checks.
    extra->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(extra->isVisible());
    // The host goes on writing to the screen it opened.
    h.feed("still here<7>");
    // Though hidden, the extra screen is still the current one. The "s" of "still here" lands in
    // its top-left cell.
    EXPECT_EQ(h.terminal().CurrentWindow(), extra);
    EXPECT_EQ(extra->Screen().CharAt(0, 0), 's');
    // Closing a screen other than the first one never asks the host to drop the connection.
    EXPECT_EQ(h.host().closeConnections, 0);
    // The host's close-screen sequence pops the stack back to index 0, and the first window
    // becomes current again.
    h.feed("<ESC><8>CS<13>");
    EXPECT_EQ(h.terminal().StackIndex(), 0);
    EXPECT_EQ(h.terminal().CurrentWindow(), first);
    // The clock is moved 50 ms past the beep delay, so a beep queued by the <7> fed to the closed
    // screen would have fired by now. None may have.
    h.clock().advance(frmTerm::kBeepDelayMs + 50);
    EXPECT_TRUE(h.beeps.empty()) << "a closed window does not beep";
    // With the extra screen gone from the stack, bytes reach the first window again.
    h.feed("back");
    EXPECT_EQ(first->Screen().CharAt(0, 0), 'b');
    EXPECT_EQ(h.host().closeConnections, 0);
}

TEST(TermClosing, AClosedScreenShownAgainByAReconnectTakesKeys) {
    // The extra screen gets a Remote entry before it is closed, so the test can show that a
    // reconnect starts its menus anew.
    InputHarness h;
    h.feed("<ESC><8>NS<13><31>REMOTE [calc] \"Calculator\"<31>");
    frmTerm* extra = &h.window();
    extra->close();
    QCoreApplication::processEvents();
    // The host drops the line; the user reconnects.
    h.terminal().OnClose();
    h.terminal().OnConnection();
    // After the reconnect the stack still points at the closed extra screen, which is shown again.
    ASSERT_EQ(&h.window(), extra);
    EXPECT_TRUE(extra->isVisible());
    // Loaded again, as a new window is: its menus start anew, as shown.
    EXPECT_EQ(captions(extra->remoteMenu()), QStringList({"None"}));
    // The keys go out as typed: "a", then Return as "\r", then F1, which sends "*\r". Together
    // they make "a\r*\r".
    h.press(Qt::Key_A, Qt::NoModifier, "a");
    h.press(Qt::Key_Return, Qt::NoModifier, "\r");
    h.press(Qt::Key_F1);
    EXPECT_EQ(h.takeSent(), "a\r*\r");
    // Ctrl+Pause is counted by the host as one break rather than sent as bytes.
    h.press(Qt::Key_Pause, Qt::ControlModifier, {});
    EXPECT_EQ(h.host().breaks, 1);
    // Closed again, it is an extra screen closed by the user as before.
    extra->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(extra->isVisible());
    EXPECT_EQ(h.host().closeConnections, 0);
}

// The host is asked to drop the connection only after the first window's own close handling has
// returned.
TEST(TermClosing, ClosingTheFirstWindowClosesTheConnectionAfterItsCloseHandling) {
    InputHarness h;
    // Exit is the last item of the File menu.
    h.window().fileMenu()->actions().last()->trigger(); // Exit
    // The window is hidden at once. The request to the host waits for the event loop, which is why
    // the count is still 0 here and 1 after processEvents.
    EXPECT_FALSE(h.window().isVisible());
    EXPECT_EQ(h.host().closeConnections, 0) << "asked only once the close handling returned";
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host().closeConnections, 1);
    // Bytes still arriving go to the hidden window.
    h.feed("late");
    EXPECT_EQ(h.window().Screen().CharAt(0, 0), 'l');
}

// ---- Knowledge Base and Remote

TEST(TermMenus, KnowledgeBaseEntriesFromTheHost) {
    // Three entries are added, then "KB Clear" removes them, then one more is added. That leaves
    // the fixed "All Categories" item first and "Four" after it.
    InputHarness h;
    h.feed("<31>KB http://a.example/,One<31><31>KB http://b.example/,Two<31>"
           "<31>KB http://c.example/,Three<31><31>KB Clear<31><31>KB https://d.example/x,Four<31>");
    EXPECT_EQ(captions(h.window().knowledgeBaseMenu()), QStringList({"All Categories", "Four"}));
    RecordingStarter starter;
    starter.attach(h.window());
    // "Four" is triggered before "All Categories", so started[0] is Four's address and started[1]
    // is the built-in one.
    h.window().knowledgeBaseMenu()->actions()[1]->trigger();
    h.window().knowledgeBaseMenu()->actions()[0]->trigger();
    ASSERT_EQ(starter.started.size(), 2u);
    // A web address is passed to xdg-open as its only argument.
    EXPECT_EQ(starter.started[0].program, "xdg-open");
    EXPECT_EQ(starter.started[0].args, std::vector<std::string>({"https://d.example/x"}));
    // rfind at position 0 returning 0 checks for a prefix: "All Categories" opens a built-in
    // address that starts with https.
    EXPECT_EQ(starter.started[1].args[0].rfind("https://", 0), 0u) << "the built-in address";
}

// None of these is an http or https address, so none starts anything, and each trigger shows
// exactly one message.
TEST(TermMenus, KnowledgeBaseOpensOnlyWebAddresses) {
    InputHarness h;
    RecordingStarter starter;
    QStringList messages;
    starter.attach(h.window());
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    // The list includes a file URL, a bare path, a script URL, text starting with a dash that
    // could read as options, and an SMB share.
    for (const char* address : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                                "-e touch /tmp/x", "smb://host/share"}) {
        h.window().AddKB(address, "bad");
    }
    const auto items = h.window().knowledgeBaseMenu()->actions();
    // Index 0 is "All Categories", so the loop starts at 1 and triggers only the five added
    // entries.
    for (int i = 1; i < items.size(); ++i) {
        items[i]->trigger();
    }
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(messages.size(), 5);
}

// Host bytes are read as Windows-1252 and shown as plain text. Markup-like text in a menu caption
// or a message box stays literal, and no byte turns into a replacement character.
TEST(TermMenus, HostTextIsWindows1252AndPlainInMenusAndMessageBoxes) {
    InputHarness h;
    h.feed("<31>KB caf<233> <60>b>x<60>/b>,caf<233> <60>b>x<60>/b><31>"
           "<31>REMOTE [zel-no-such-caf<233> <60>b>x<60>/b>] \"caf<233> <60>b>x<60>/b>\"<31>");
    // The expected caption is the same text written in UTF-8. The escaped bytes in the feed must
    // come out as these literal angle-bracket tags.
    const QString shown = QString::fromUtf8("caf\xc3\xa9 <b>x</b>");
    EXPECT_EQ(captions(h.window().knowledgeBaseMenu()), QStringList({"All Categories", shown}));
    EXPECT_EQ(captions(h.window().remoteMenu()), QStringList({shown}));
    // Neither can be started: the boxes that say so show the host's text
    // as it is.
    h.window().knowledgeBaseMenu()->actions()[1]->trigger();
    h.window().remoteMenu()->actions()[0]->trigger();
    // No message shower is set here, so real message boxes are made as children of the window: one
    // from the Knowledge Base item and one from the Remote item.
    const auto boxes = h.window().findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 2);
    for (QMessageBox* box : boxes) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().contains(shown)) << box->text().toStdString();
        // U+FFFD in the text would mean a byte could not be read, so its absence shows every host
        // byte was mapped.
        EXPECT_FALSE(box->text().contains(QChar(0xfffd))) << box->text().toStdString();
    }
    // The Remote box quotes the command line after the fixed heading. boxes[1] depends on
    // findChildren giving the boxes in the order they were made.
    EXPECT_TRUE(boxes[1]->text().startsWith("Unable to start Program:\r\nzel-no-such-" + shown))
        << boxes[1]->text().toStdString();
}

// A 60 KiB target is cut to kMaxMenuText when the entry is stored. A cut target must start
// nothing, and the user is told with the cut text.
TEST(TermMenus, AnEntryWhoseTargetWasCutStartsNothing) {
    InputHarness h;
    RecordingStarter starter;
    QStringList messages;
    starter.attach(h.window());
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    const std::string big(60 * 1024, 'x');
    h.feed("<31>KB https://a.example/" + big + ",Long<31>");
    h.feed("<31>REMOTE [zelstub " + big + "] \"Long\"<31>");
    h.feed("<31>REMOTE [zelstub short] \"" + big + "\"<31>");
    // Each overlong entry is still added: Knowledge Base has "All Categories" plus "Long", and
    // Remote has both entries.
    ASSERT_EQ(captions(h.window().knowledgeBaseMenu()).size(), 2);
    ASSERT_EQ(captions(h.window().remoteMenu()).size(), 2);
    // The overlong caption of the second Remote entry is cut to exactly kMaxMenuText characters.
    EXPECT_EQ(captions(h.window().remoteMenu())[1].size(), int(zel::term::kMaxMenuText));
    h.window().knowledgeBaseMenu()->actions()[1]->trigger();
    // Remote item 0 is the entry whose command line was cut, from the first REMOTE feed.
    h.window().remoteMenu()->actions()[0]->trigger();
    EXPECT_TRUE(starter.started.empty());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith("Unable to open: https://a.example/xxx"));
    EXPECT_TRUE(messages[1].startsWith("Unable to start Program:\r\nzelstub xxx"));
    // The Remote message uses the same heading and error layout as other start failures, here with
    // error 5.
    EXPECT_TRUE(messages[1].contains("\r\n\r\nError: 5 ")) << messages[1].toStdString();
    // The quoted command in the message is cut as well, so the whole message stays under twice
    // kMaxMenuText.
    EXPECT_LT(messages[1].size(), 2 * int(zel::term::kMaxMenuText));
}

// An empty Remote menu holds one disabled "None" item and is itself disabled. The first entry
// replaces the placeholder, and REMOTE CLEAR brings the disabled placeholder back.
TEST(TermMenus, RemoteMenuFillsAndEmpties) {
    InputHarness h;
    QMenu* remote = h.window().remoteMenu();
    EXPECT_EQ(captions(remote), QStringList({"None"}));
    EXPECT_FALSE(remote->isEnabled());
    h.feed("<31>REMOTE [editor notes.txt] \"Editor\"<31>");
    EXPECT_EQ(captions(remote), QStringList({"Editor"}));
    EXPECT_TRUE(remote->isEnabled());
    EXPECT_TRUE(remote->actions()[0]->isEnabled());
    h.feed("<31>REMOTE [calc] \"Calculator\"<31>");
    EXPECT_EQ(captions(remote), QStringList({"Editor", "Calculator"}));
    h.feed("<31>REMOTE CLEAR<31>");
    EXPECT_EQ(captions(remote), QStringList({"None"}));
    EXPECT_FALSE(remote->actions()[0]->isEnabled());
    EXPECT_FALSE(remote->isEnabled());
}

// The host logs on with L1 and off with L0. Logging off empties the Remote menu back to "None" but
// keeps the Knowledge Base entries.
TEST(TermMenus, LogOffKeepsKnowledgeBaseAndClearsRemote) {
    InputHarness h;
    h.feed("<ESC><8>L1<13><31>KB http://a.example/,One<31><31>REMOTE [calc] \"Calculator\"<31>");
    h.feed("<ESC><8>L0<13>");
    EXPECT_EQ(captions(h.window().knowledgeBaseMenu()), QStringList({"All Categories", "One"}));
    EXPECT_EQ(captions(h.window().remoteMenu()), QStringList({"None"}));
}

// Logging on sends exactly one command to the host, INIT, and nothing before it.
TEST(TermMenus, LogOnSendsInit) {
    InputHarness h;
    h.feed("<ESC><8>L1<13>");
    EXPECT_EQ(h.host().commands, std::vector<std::string>({"INIT"}));
}

// Whitespace separates words and runs of it collapse. Double quotes group spaces and are removed,
// and shell characters such as ; $( and backquotes stay as literal text. An unclosed quote runs to
// the end, "" gives one empty argument, and empty input gives no arguments.
TEST(TermLaunch, CommandLinesSplitAsWindowsDoes) {
    using zel::termlaunch::SplitCommandLine;
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCommandLine("notepad file.txt"), V({"notepad", "file.txt"}));
    EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\x.exe\" -a  \"b c\""),
              V({"C:\\Program Files\\x.exe", "-a", "b c"}));
    EXPECT_EQ(SplitCommandLine("  a;b  $(rm) `x` "), V({"a;b", "$(rm)", "`x`"}));
    EXPECT_EQ(SplitCommandLine("\"unclosed quote"), V({"unclosed quote"}));
    EXPECT_EQ(SplitCommandLine("\"\""), V({""}));
    EXPECT_EQ(SplitCommandLine(""), V());
}

// A Remote entry naming a program on PATH really starts it, in the process's current folder, with
// its arguments passed one by one and no shell.
TEST(TermLaunch, RemoteProgramOnPathStartsWithArgumentsInTheCurrentFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The process works in a folder of its own, not the program's.
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    const QString oldCurrent = QDir::currentPath();
    // The work folder becomes current so that the stub's pwd shows where the process was started.
    ASSERT_TRUE(QDir::setCurrent(work));
    // A stub program on PATH records its folder and arguments.
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    const QString record = dir.filePath("record.txt");
    // The stub writes to a .tmp file and then renames it. The record therefore appears only when
    // it is complete, and the wait for the file never reads half a record.
    writeExecutable(bin + "/zelstubprog",
                    "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > '" +
                        record.toStdString() + ".tmp'\nmv '" + record.toStdString() + ".tmp' '" +
                        record.toStdString() + "'\n");
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the stub's folder first on PATH makes the bare name zelstubprog resolve there.
    qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);

    InputHarness h;
    // The command line holds a quoted pair of words, a $( ) command substitution and a ;. Each
    // must reach the stub as plain argument text.
    h.feed("<31>REMOTE [zelstubprog one \"two words\" $(touch " +
           dir.filePath("pwned").toStdString() + ") ;x] \"Stub\"<31>");
    // A second trigger of the same item must start the program again with the same folder and
    // arguments.
    for (int round = 0; round < 2; ++round) { // clicking it again does the same
        // The old record is removed so the wait sees only the file written by this round's start.
        QFile::remove(record);
        h.window().remoteMenu()->actions()[0]->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 5000);
        // The first line is the stub's pwd, compared with the canonical path of the work folder.
        // Each later line is one argument in brackets, split at unquoted spaces only.
        EXPECT_EQ(readFile(record), QDir(work).canonicalPath().toStdString() +
                                        "\n[one]\n[two words]\n[$(touch]\n[" +
                                        dir.filePath("pwned").toStdString() + ")]\n[;x]\n");
    }
    // Had the command line gone through a shell, the $( ) part would have created this file.
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned"))) << "no shell ran the command line";
    // PATH and the current folder are put back so that later tests run as before.
    qputenv("PATH", oldPath);
    QDir::setCurrent(oldCurrent);
}

// The [Drives] section maps host drive C to a local folder. Host paths are resolved through it,
// the folder names match without regard to case, and the working folder is the program's own
// folder.
TEST(TermLaunch, HostPathProgramsGoThroughTheDriveFolders) {
    QTemporaryDir dir;
    const QString drive = dir.filePath("driveC");
    QDir().mkpath(drive + "/Tools");
    writeExecutable(drive + "/Tools/run.sh", "#!/bin/sh\n");
    {
        std::ofstream(dir.filePath("term.ini").toStdString())
            << "[Drives]\nC=" << drive.toStdString() << "\n";
    }
    writeExecutable(drive + "/root.sh", "#!/bin/sh\n");
    InputHarness h(dir.filePath("term.ini").toStdString());
    RecordingStarter starter;
    starter.attach(h.window());
    // "C:\tools\run.sh" finds driveC/Tools/run.sh even though the case differs. It starts with the
    // arguments -x and y in driveC/Tools.
    h.window().AddRemote("\"C:\\tools\\run.sh\" -x y", "Run");
    h.window().AddRemote("C:\\root.sh", "Root");
    h.window().AddRemote("C:\\tools\\readme.txt", "Doc");
    // The document is created after its entry was added and before it is triggered, so the path is
    // resolved when the item is clicked.
    std::ofstream((drive + "/Tools/readme.txt").toStdString()) << "text";
    for (QAction* a : h.window().remoteMenu()->actions()) {
        a->trigger();
    }
    ASSERT_EQ(starter.started.size(), 3u);
    EXPECT_EQ(starter.started[0].program, (drive + "/Tools/run.sh").toStdString());
    EXPECT_EQ(starter.started[0].args, std::vector<std::string>({"-x", "y"}));
    EXPECT_EQ(starter.started[0].dir, (drive + "/Tools").toStdString());
    // A program at the root of the drive runs in the drive's folder itself.
    EXPECT_EQ(starter.started[1].dir, drive.toStdString());
    // A document goes to the desktop opener as one argument.
    EXPECT_EQ(starter.started[2].program, "xdg-open");
    EXPECT_EQ(starter.started[2].args,
              std::vector<std::string>({(drive + "/Tools/readme.txt").toStdString()}));
}

// Host bytes are Windows-1252: what is started, with its arguments and its
// folder, and what the user is told, read as the host wrote them.
TEST(TermLaunch, HostBytesAreWindows1252) {
    // The folder and file are created with UTF-8 names, and the entries use the single
    // Windows-1252 bytes for the same letters. They only match if the host bytes are converted
    // before the lookup.
    QTemporaryDir dir;
    const QString drive = dir.filePath("driveC");
    const QString cafe = drive + QString::fromUtf8("/Caf\xC3\xA9");
    QDir().mkpath(cafe);
    writeExecutable(cafe + "/run.sh", "#!/bin/sh\n");
    std::ofstream((cafe + QString::fromUtf8("/r\xC3\xA9sum\xC3\xA9.txt")).toStdString()) << "t";
    {
        std::ofstream(dir.filePath("term.ini").toStdString())
            << "[Drives]\nC=" << drive.toStdString() << "\n";
    }
    InputHarness h(dir.filePath("term.ini").toStdString());
    RecordingStarter starter;
    QStringList messages;
    starter.attach(h.window());
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    // Each argument byte above 0x7F arrives as its UTF-8 form, as the expected values show. The
    // lone 0x80 byte becomes a three-byte UTF-8 sequence.
    h.window().AddRemote("\"C:\\caf\xE9\\run.sh\" na\xEFve \x80", "Run");
    h.window().AddRemote("C:\\caf\xE9\\r\xE9sum\xE9.txt", "Doc");
    // This program does not exist, so it adds no record and gives the one message below.
    h.window().AddRemote("zel-no-such-caf\xE9 x", "Nothing");
    for (QAction* a : h.window().remoteMenu()->actions())
        a->trigger();
    h.window().AddKB("https://d.example/caf\xE9", "Web");
    h.window().knowledgeBaseMenu()->actions()[1]->trigger();

    // Three starts: run.sh, the document through the opener, and the web address. The missing
    // program added nothing.
    ASSERT_EQ(starter.started.size(), 3u);
    EXPECT_EQ(starter.started[0].program, (cafe + "/run.sh").toStdString());
    EXPECT_EQ(starter.started[0].args, std::vector<std::string>({"na\xC3\xAFve", "\xE2\x82\xAC"}));
    EXPECT_EQ(starter.started[0].dir, cafe.toStdString());
    EXPECT_EQ(starter.started[1].args,
              std::vector<std::string>(
                  {(cafe + QString::fromUtf8("/r\xC3\xA9sum\xC3\xA9.txt")).toStdString()}));
    EXPECT_EQ(starter.started[2].args, std::vector<std::string>({"https://d.example/caf\xC3\xA9"}));
    ASSERT_EQ(messages.size(), 1);
    // The converted name appears twice in the one message.
    EXPECT_EQ(messages[0].count(QString::fromUtf8("zel-no-such-caf\xC3\xA9")), 2)
        << messages[0].toStdString();
}

// A program that is not found shows a message with a fixed heading, the command line as the host
// sent it, a blank line and then "Error: 53".
TEST(TermLaunch, AProgramThatCannotStartIsReported) {
    InputHarness h;
    QStringList messages;
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    h.window().AddRemote("zel-no-such-program-here arg", "Nothing");
    h.window().remoteMenu()->actions()[0]->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        "Unable to start Program:\r\nzel-no-such-program-here arg\r\n\r\nError: 53 "))
        << messages[0].toStdString();
}

// A Remote entry from the host with what a terminal acts on and a forged
// line: the box and standard error quote it in the session log's notation,
// and the box's only line breaks are its own.
TEST(TermLaunch, HostTextReachesTheBoxAndStandardErrorWithoutAControlCharacter) {
    // The command line holds ESC, BEL and CR bytes. The message box and standard error quote them
    // in the angle-bracket notation, so the only control characters left are the box's own line
    // breaks and the newlines on standard error.
    InputHarness h;
    QStringList messages;
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    h.window().AddRemote("zel-no-such\x1b]0;t\a\x1b[2J\rFAKE arg", "Nothing");
    // Standard error is captured from just before the trigger, so it holds only what this start
    // wrote.
    testing::internal::CaptureStderr();
    h.window().remoteMenu()->actions()[0]->trigger();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(messages.size(), 1);
    const std::string shown = "zel-no-such<27>]0;t<7><27>[2J<13>FAKE";
    const std::string box = messages[0].toStdString();
    const std::string head = "Unable to start Program:\r\n" + shown + " arg\r\n\r\nError: 53 ";
    ASSERT_EQ(box.rfind(head, 0), 0u) << box;
    // Past the heading, whose CR LF pairs are the box's own, the message has no control characters
    // at all.
    EXPECT_EQ(zeltest::controlCharacters(box.substr(head.size())), std::vector<int>{}) << box;
    EXPECT_NE(box.find(shown, head.size()), std::string::npos) << box;
    EXPECT_NE(err.find(shown), std::string::npos) << err;
    // Each control character left on standard error must be a newline, the line end of the record
    // itself.
    for (int c : zeltest::controlCharacters(err))
        EXPECT_EQ(c, '\n') << err;
}

// The desktop's opener starts on a Knowledge Base address or a Remote
// document and fails later: the user is told then, with the target; the
// programs a Remote entry starts itself are not followed.
TEST(TermLaunch, ADesktopOpenerThatFailsLaterIsTold) {
    // Starts that go through the desktop opener are followed, and the user is told only when the
    // callback reports a failure. A program the Remote entry starts itself gets no callback.
    QTemporaryDir dir;
    const QString drive = dir.filePath("driveC");
    QDir().mkpath(drive);
    {
        std::ofstream(dir.filePath("term.ini").toStdString())
            << "[Drives]\nC=" << drive.toStdString() << "\n";
    }
    std::ofstream((drive + "/readme.txt").toStdString()) << "text";
    writeExecutable(drive + "/run.sh", "#!/bin/sh\n");
    InputHarness h(dir.filePath("term.ini").toStdString());
    RecordingStarter starter;
    starter.attach(h.window());
    QStringList messages;
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    h.window().AddKB("https://d.example/x", "Site");
    h.window().AddRemote("C:\\readme.txt", "Doc");
    h.window().AddRemote("C:\\run.sh", "Run");
    // The Knowledge Base item is triggered first, so started[0] is the web address, started[1] the
    // document and started[2] run.sh.
    h.window().knowledgeBaseMenu()->actions()[1]->trigger();
    for (QAction* a : h.window().remoteMenu()->actions())
        a->trigger();
    ASSERT_EQ(starter.started.size(), 3u);
    ASSERT_TRUE(starter.started[0].failed);
    ASSERT_TRUE(starter.started[1].failed);
    EXPECT_FALSE(starter.started[2].failed) << "a program of its own is started, not followed";
    // Nothing is shown at start time, since the recorder reported each start as made.
    EXPECT_TRUE(messages.isEmpty());
    // Exit status 3 becomes "no program to open it was found" and status 4 becomes "the program
    // chosen to open it failed". Each message quotes the target as the user gave it and the local
    // path the opener was given.
    starter.started[0].failed(zel::ProgramFailure{3, 0});
    starter.started[1].failed(zel::ProgramFailure{4, 0});
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toStdString(),
              "Unable to open: https://d.example/x\r\n\r\nxdg-open could not open "
              "https://d.example/x: no program to open it was found (exit status 3).");
    const std::string doc = (drive + "/readme.txt").toStdString();
    EXPECT_EQ(messages[1].toStdString(),
              "Unable to start Program:\r\nC:\\readme.txt\r\n\r\nError: 53 xdg-open could not "
              "open " +
                  doc +
                  ": the program chosen to open it failed (exit status 4). The file is kept "
                  "there; it can be opened from its folder.");
}

// ---- Font and Printer settings

class TermSettings : public TermIniTest {
protected:
    // Scans the four printer-type items and returns the index of the checked one, or -1 if none is
    // checked. If more than one is checked, the test fails.
    static int checkedPrinterType(frmTerm& w) {
        int found = -1;
        for (int i = 0; i < 4; ++i) {
            if (w.printerTypeAction(i)->isChecked()) {
                EXPECT_EQ(found, -1) << "one printer type only";
                found = i;
            }
        }
        return found;
    }
};

// FontStyle values that are out of range or not numeric ("9", "0", "abc") fall back to face 1, and
// "1" is written back. A SpoolType picks the printer-type item: 1 checks item 3 and 2 checks item
// 1, while both 0 and the out-of-range 7 check item 0.
TEST_F(TermSettings, ReadingTheSettingsAppliesFontAndPrinterType) {
    struct {
        const char* fontStyle;
        int face;
        const char* written;
        const char* spoolType;
        int item;
    } rows[] = {
        {"9", 1, "1", "7", 0}, {"0", 1, "1", "1", 3}, {"abc", 1, "1", "2", 1},
        {"8", 8, "8", "3", 2}, {"2", 2, "2", "0", 0},
    };
    for (const auto& r : rows) {
        const std::string path = ini(std::string("[Misc]\nFontStyle=") + r.fontStyle +
                                     "\n[Printer]\nSpoolType=" + r.spoolType + "\n");
        InputHarness h(path);
        EXPECT_EQ(h.window().fontFace(), r.face) << r.fontStyle;
        EXPECT_TRUE(h.window().fontAction(r.face)->isChecked());
        // Only a corrected style is expected to be written back; a valid one such as "8" stays
        // "8".
        EXPECT_EQ(value(path, "Misc", "FontStyle"), r.written);
        EXPECT_EQ(checkedPrinterType(h.window()), r.item) << r.spoolType;
    }
}

// Each new screen reads the settings and applies the face; a style that
// did not change is not written back (term.ini is rewritten whole when a
// key is written).
TEST_F(TermSettings, NewWindowsLeaveAnUnchangedStyleUnwritten) {
    // A new window that reads an unchanged style must not write it back. The check relies on a
    // write replacing the file, so an unchanged inode means no write happened.
    const std::string path = ini("[Misc]\nFontStyle=2\n[Printer]\nSpoolType=1\n");
    struct stat was {};
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    // Each pass builds a new window that reads the file and applies face 2.
    for (int i = 0; i < 3; ++i) {
        InputHarness h(path);
        EXPECT_EQ(h.window().fontFace(), 2);
    }
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "term.ini was rewritten";
}

// Item 3 (EMF) writes SpoolType 1 and item 0 writes SpoolType 0. Each tells the host with "TERM
// PRINTER" and the written value, and leaves only its own item checked.
TEST_F(TermSettings, PrinterTypesWriteSpoolTypeAndTellTheHost) {
    const std::string path = ini("[Printer]\nPrinterName=Laser\n");
    InputHarness h(path);
    h.window().printerTypeAction(3)->trigger(); // EMF
    EXPECT_EQ(value(path, "Printer", "SpoolType"), "1");
    EXPECT_EQ(h.host().commands.back(), "TERM PRINTER 1");
    EXPECT_EQ(checkedPrinterType(h.window()), 3);
    h.window().printerTypeAction(0)->trigger(); // PCL Printer
    EXPECT_EQ(value(path, "Printer", "SpoolType"), "0");
    EXPECT_EQ(h.host().commands.back(), "TERM PRINTER 0");
    EXPECT_EQ(checkedPrinterType(h.window()), 0);
    h.window().printerMenu()->actions()[0]->trigger(); // Set Default Printer
    // Set Default Printer clears PrinterName to an empty value.
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "");
}

// Answers the printer dialog as a user would, once the event loop runs.
class AnsweringChooser : public zel::printchooser::IPrinterChooser {
public:
    // No answer stands for Cancel; a string stands for the printer picked with OK.
    explicit AnsweringChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    // Keeps the window's callback without calling it, so the dialog counts as open until answer()
    // or close(). Each call adds one to asked.
    void choose(QWidget*, Answer answer) override {
        ++asked;
        pending_ = std::move(answer);
    }
    // Drops the waiting callback, so a later answer() does nothing, as when the window closes its
    // dialog.
    void close() override { pending_ = nullptr; }
    // The user's click on OK or Cancel.
    void answer() {
        // The callback is taken out before it runs, so it runs at most once per choose.
        if (Answer a = std::exchange(pending_, nullptr))
            a(answer_);
    }
    // True while a callback waits for the user's answer.
    bool open() const { return pending_ != nullptr; }
    int asked = 0;

private:
    // Given to the callback on answer(): empty for Cancel, or the printer's name.
    std::optional<std::string> answer_;
    // Set by choose and cleared by close or answer.
    Answer pending_;
};

// A cancelled choice leaves PrinterName as it was. A picked printer is written only once the user
// answers, and SpoolType is left alone.
TEST_F(TermSettings, SetSpecificPrinterWritesTheChosenPrinterUnlessCancelled) {
    const std::string path = ini("[Printer]\nPrinterName=Laser\nSpoolType=0\n");
    AnsweringChooser cancel(std::nullopt);
    AnsweringChooser pick("Office Colour");
    InputHarness h(path);
    // The chooser is swapped between the two asks, so each trigger goes to the chooser set just
    // before it.
    h.window().setPrinterChooser(&cancel);
    h.window().printerMenu()->actions()[1]->trigger(); // Set Specific Printer
    EXPECT_EQ(cancel.asked, 1);
    cancel.answer();
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser");

    h.window().setPrinterChooser(&pick);
    h.window().printerMenu()->actions()[1]->trigger();
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser") << "written once answered";
    pick.answer();
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Office Colour");
    EXPECT_EQ(value(path, "Printer", "SpoolType"), "0");
}

// When the host closes the extra screen, its open printer dialog is closed without an answer, so a
// later click changes nothing.
TEST_F(TermSettings, AClosingWindowClosesItsPrinterDialogWithoutAnAnswer) {
    const std::string path = ini("[Printer]\nPrinterName=Laser\n");
    AnsweringChooser pick("Office Colour");
    InputHarness h(path);
    h.feed("<ESC><8>NS<13>");
    frmTerm& extra = h.window();
    extra.setPrinterChooser(&pick);
    extra.printerMenu()->actions()[1]->trigger();
    ASSERT_TRUE(pick.open());
    h.feed("<ESC><8>CS<13>");
    EXPECT_FALSE(pick.open());
    pick.answer();
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser");
}

// With no chooser set, the window shows its own dialog without a nested event loop. Bytes keep
// reaching the screen, a second ask reuses the open dialog, and closing the screen destroys it
// unanswered.
TEST_F(TermSettings, ThePrintDialogIsOpenWhileEverythingElseGoesOn) {
    const std::string path = ini("[Printer]\nPrinterName=Laser\n");
    InputHarness h(path);
    h.feed("<ESC><8>NS<13>");
    frmTerm& extra = h.window();
    // Triggering returns with the dialog on screen: no loop of its own.
    extra.printerMenu()->actions()[1]->trigger();
    QDialog* dialog = extra.findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    h.feed("more bytes");
    EXPECT_EQ(extra.Screen().CharAt(0, 0), 'm');
    // Asked again, the one dialog stays.
    extra.printerMenu()->actions()[1]->trigger();
    EXPECT_EQ(extra.findChildren<QDialog*>().size(), 1);
    // The QPointer becomes null once the dialog is deleted, which shows it went with the screen.
    QPointer<QDialog> watch(dialog);
    h.feed("<ESC><8>CS<13>");
    EXPECT_TRUE(watch.isNull()) << "the window's dialog went with it";
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser");
}

// The printer dialog lists the print service's printers as the print
// worker gave them, the default selected, and answers when the user
// finishes: Cancel changes nothing, OK writes the printer chosen.
TEST_F(TermSettings, ThePrinterDialogListsThePrintersAndAnswersWhenTheUserFinishes) {
    // The window's print service here lists Office and Laser, with Office as the default, as the
    // checks below show.
    const std::string path = ini("[Printer]\nPrinterName=Old\n");
    InputHarness h(path);
    QAction* setSpecific = h.window().printerMenu()->actions()[1];
    setSpecific->trigger();
    auto* dialog = h.window().findChild<QDialog*>("printerDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Set Specific Printer");
    // An empty result means the title fits in the title bar.
    EXPECT_EQ(zeltest::titleThatDoesNotFit(dialog), "") << "a title the title bar cuts";
    QTest::mouseClick(dialog->findChild<QPushButton*>("printerCancel"), Qt::LeftButton);
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Old") << "cancelled";
    // The cancelled dialog is deleted later, so its deferred deletion is run now. Otherwise the
    // next findChild could return the old dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setSpecific->trigger();
    dialog = h.window().findChild<QDialog*>("printerDialog");
    ASSERT_NE(dialog, nullptr);
    auto* printers = dialog->findChild<QComboBox*>("printerList");
    ASSERT_NE(printers, nullptr);
    ASSERT_EQ(printers->count(), 2);
    EXPECT_EQ(printers->itemText(0), "Office");
    EXPECT_EQ(printers->itemText(1), "Laser");
    EXPECT_EQ(printers->currentText(), "Office") << "the default printer";
    printers->setCurrentText("Laser");
    QTest::mouseClick(dialog->findChild<QPushButton*>("printerOk"), Qt::LeftButton);
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser");
}

// The dialog opens on the default printer the print service named (a
// default that names an instance of a queue selects that queue), else on
// the first; a print service without printers is told, with no dialog.
TEST_F(TermSettings, ThePrinterDialogOpensOnTheDefaultOrSaysWhyItCannotOpen) {
    // The dialog selects the named default, or the queue when the default names an instance of it
    // ("Laser/draft" selects Laser). Without a default it selects the first printer. With no
    // printers it shows a message instead of a dialog.
    const struct {
        std::vector<std::string> printers;
        std::string defaultPrinter;
        const char* selected; // or nullptr: no dialog
    } cases[] = {
        {{"Office", "Laser"}, "Laser", "Laser"},
        {{"Office", "Laser"}, "Laser/draft", "Laser"},
        {{"Office", "Laser"}, "", "Office"},
        {{}, "", nullptr},
    };
    const std::string path = ini("[Printer]\nPrinterName=Old\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultPrinter + " of " + std::to_string(c.printers.size()));
        // Each case builds a new window on the same file and gives it a print queue that answers
        // at once with the case's printers and default.
        InputHarness h(path);
        QStringList told;
        h.window().setMessageShower([&](const QString& m) { told << m; });
        h.window().setPrintQueue(
            zel::platform::PrintQueue::immediate(std::make_shared<zel::platform::FilePrintSpooler>(
                "/nonexistent", c.printers, c.defaultPrinter)));
        h.window().printerMenu()->actions()[1]->trigger();
        auto* dialog = h.window().findChild<QDialog*>("printerDialog");
        if (!c.selected) {
            EXPECT_EQ(dialog, nullptr);
            EXPECT_EQ(told, QStringList{"The printer dialog cannot open: the print service has "
                                        "no printers."});
            continue;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QComboBox*>("printerList")->currentText(), c.selected);
        EXPECT_TRUE(told.isEmpty());
        // Rejecting closes the dialog without an answer, so PrinterName stays "Old", as checked
        // after the loop.
        dialog->reject();
    }
    EXPECT_EQ(value(path, "Printer", "PrinterName"), "Old");
}

// A print service that names a printer with line breaks in it, as its
// default so that the dialog would select it, puts no sections into
// term.ini through Set Specific Printer: the dialog lists only names the
// print service could give a printer, and the longest (127 bytes) is read
// back whole.
TEST_F(TermSettings, SetSpecificPrinterOffersAndWritesOnlyPrinterNames) {
    // The first name holds line breaks and section lines. It is left out of the list, and so
    // cannot be chosen or written, even though it is the default.
    const std::string hostile = "Office\n[Drives]\nC=/\n[Prof]\nIP=10.9.9.9";
    const std::string longest(127, 'L');
    const std::string path = ini("[Printer]\nPrinterName=Old\n[Drives]\nC=/srv/c\n");
    InputHarness h(path);
    h.window().setPrintQueue(
        zel::platform::PrintQueue::immediate(std::make_shared<zel::platform::FilePrintSpooler>(
            "/nonexistent", std::vector<std::string>{hostile, "Laser", longest}, hostile)));
    // Both "Laser" and the 127-character name are picked in turn. Each is written and read back
    // unchanged.
    for (const std::string& pick : {std::string("Laser"), longest}) {
        h.window().printerMenu()->actions()[1]->trigger(); // Set Specific Printer
        auto* dialog = h.window().findChild<QDialog*>("printerDialog");
        ASSERT_NE(dialog, nullptr);
        auto* printers = dialog->findChild<QComboBox*>("printerList");
        ASSERT_EQ(printers->count(), 2);
        // Since the default is not listed, the dialog opens on the first listed printer, Laser.
        EXPECT_EQ(printers->itemText(0), "Laser") << "selected: the default is not listed";
        EXPECT_EQ(printers->currentText(), "Laser");
        printers->setCurrentText(QString::fromStdString(pick));
        QTest::mouseClick(dialog->findChild<QPushButton*>("printerOk"), Qt::LeftButton);
        EXPECT_EQ(value(path, "Printer", "PrinterName"), pick);
        // Deleting the closed dialog now lets the next round's findChild find the new dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The [Drives] section keeps its value and no [Prof] section appears, so the odd name put
    // nothing into term.ini.
    EXPECT_EQ(value(path, "Drives", "C"), "/srv/c");
    EXPECT_FALSE(zel::IniFile::HasSection(path, "Prof"));
}

// Choosing face 8 writes FontStyle 8, applies face 8 and moves the check mark from face 1 to face
// 8.
TEST_F(TermSettings, FontItemsWriteTheirStyle) {
    const std::string path = ini("[Misc]\n");
    InputHarness h(path);
    h.window().fontAction(8)->trigger();
    EXPECT_EQ(value(path, "Misc", "FontStyle"), "8");
    EXPECT_EQ(h.window().fontFace(), 8);
    EXPECT_TRUE(h.window().fontAction(8)->isChecked());
    EXPECT_FALSE(h.window().fontAction(1)->isChecked());
}

// A folder where term.ini should be makes every write fail. Each menu choice that writes tells the
// user once, while reading the settings at window start tells nothing.
TEST_F(TermSettings, ASettingThatCannotBeWrittenIsToldWhenChosenFromTheMenu) {
    const std::string path = ini("[Misc]\nFontStyle=1\n");
    InputHarness h(path);
    QStringList messages;
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    // A folder where term.ini stands: it can be neither read nor replaced.
    QFile::remove(QString::fromStdString(path));
    QDir().mkdir(QString::fromStdString(path));
    h.window().fontAction(8)->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(path))) << messages[0].toStdString();
    // The write failure does not undo the change: the window uses face 8 anyway.
    EXPECT_EQ(h.window().fontFace(), 8) << "the face is still changed";
    h.window().printerMenu()->actions()[0]->trigger(); // Set Default Printer
    EXPECT_EQ(messages.size(), 2);
    h.window().printerTypeAction(3)->trigger(); // EMF
    EXPECT_EQ(messages.size(), 3);
    // Reading the settings as a window starts tells nothing.
    h.window().ReadINIFile();
    EXPECT_EQ(messages.size(), 3);
}

TEST_F(TermSettings, AnotherFaceRedrawsTheScreenInItsOwnCells) {
    const std::string path = ini("[Misc]\nFontStyle=1\n");
    InputHarness h(path);
    // A fixed window size means the cell size depends only on the face.
    h.window().resize(800, 500);
    h.feed("Invoice 1001  Total 42.00");
    std::map<int, QSize> cells;
    std::map<int, QImage> shots;
    // Faces 1, 6 and 7 are applied in turn, and the cell size and a grab of the window are kept
    // for each.
    for (int face : {1, 6, 7}) {
        h.window().fontAction(face)->trigger();
        cells[face] = h.window().cellSize();
        shots[face] = h.window().grab().toImage();
    }
    // Each face fits its own cell to the window; the picture follows it.
    EXPECT_TRUE(cells[1] != cells[6] || cells[1] != cells[7]) << "cells never changed";
    EXPECT_NE(shots[1], shots[6]);
    EXPECT_NE(shots[6], shots[7]);
}

namespace {

// How many lines of the text start with the prefix.
int linesStartingWith(const std::string& text, const std::string& prefix) {
    // Counts each line, including a last line with no newline, whose start matches the prefix.
    // find gives npos on the last line and min clamps it to the end. With "ab\nax" and "a" the
    // count is 2, and a trailing newline adds no empty line, since the loop stops at the end.
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        n += text.compare(at, prefix.size(), prefix) == 0 ? 1 : 0;
        at = end + 1;
    }
    return n;
}

} // namespace

// A menu item that fails tells the user every time, as before, and the
// error is recorded on standard error once for each item and cause.
TEST_F(TermSettings, AFailingMenuItemIsToldEachTimeAndRecordedOncePerCause) {
    // Over two rounds of five failing items, each item shows the same message both times. Standard
    // error gets one line per item and cause, not one per click.
    const std::string path = ini("[Misc]\nFontStyle=1\n");
    InputHarness h(path);
    QStringList messages;
    h.window().setMessageShower([&](const QString& m) { messages << m; });
    RecordingStarter starter;
    starter.attach(h.window());
    // An ftp address is not a web address, and the 2000-character one fails with error 5. These
    // are the two different causes for the same routine.
    h.window().AddKB("ftp://d.example/x", "Not the web");
    h.window().AddKB("https://d.example/" + std::string(2000, 'x'), "Cut");
    // A folder where term.ini stands: it can be neither read nor replaced.
    QFile::remove(QString::fromStdString(path));
    QDir().mkdir(QString::fromStdString(path));

    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        h.window().fontAction(8)->trigger();
        h.window().printerMenu()->actions()[0]->trigger(); // Set Default Printer
        h.window().printerTypeAction(3)->trigger();        // EMF
        h.window().knowledgeBaseMenu()->actions()[1]->trigger();
        h.window().knowledgeBaseMenu()->actions()[2]->trigger();
    }
    const std::string recorded = testing::internal::GetCapturedStderr();

    // Five items times two rounds: font, default printer, printer type and the two Knowledge Base
    // entries, in that order.
    ASSERT_EQ(messages.size(), 10);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(messages[i], messages[i + 5]) << "shown alike each time";
    }
    // messages[0] is the font item's message, which starts with the path of the file that could
    // not be written. messages[3] is the ftp entry's.
    EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(path))) << messages[0].toStdString();
    EXPECT_TRUE(messages[3].startsWith("Unable to open: ftp://d.example/x\r\n\r\n"));
    EXPECT_TRUE(starter.started.empty());
    // Each settings routine failed twice, with the same cause each time, and is recorded exactly
    // once.
    for (const char* routine :
         {"frmTerm.mnuFontStyle_Click: error ", "frmTerm.mnuPrinterDefault_Click: error ",
          "frmTerm.mnuPrinterType_Click: error "}) {
        EXPECT_EQ(linesStartingWith(recorded, routine), 1) << routine << "\n" << recorded;
    }
    // Two causes of the same item: each recorded once.
    EXPECT_EQ(linesStartingWith(recorded, "frmTerm.mnKnowledgeBaseLink_Click: error 5: "), 2)
        << recorded;
}
