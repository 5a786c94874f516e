// The terminal window's members that no host command reaches, called
// directly: pictures over the screen, the clipboard permissions, the title
// bar and the close date.
#include "terminal/window/tests/InputHarness.h"
#include "testsupport/TempFolder.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A terminal window whose drive C is a private folder holding pictures:
// pics/red.png inside the drive, outside.png beside the drive's folder.
class TermPictures : public testing::Test {
protected:
    // Drive C maps to the private folder c, which holds pics/red.png and inside.png, and
    // outside.png lies one level above it. The window is shown so that grabs paint it.
    TermPictures() {
        std::filesystem::create_directories(folder.file("c/pics"));
        writePicture(folder.file("c/pics/red.png"), Qt::red);
        writePicture(folder.file("c/inside.png"), Qt::green);
        writePicture(folder.file("outside.png"), Qt::blue);
        std::ofstream(folder.file("term.ini")) << "[Drives]\nC=" << folder.file("c") << "\n";
        h = std::make_unique<InputHarness>(folder.file("term.ini"));
        h->window().show();
    }
    // A 4x4 solid picture, so that any pixel of a larger rectangle it is stretched over reads as
    // that colour.
    static void writePicture(const std::string& path, Qt::GlobalColor colour) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path));
    }
    frmTerm& w() { return h->window(); }
    // Grabs the whole window on every call, so the result includes the pictures and boxes drawn
    // over the screen.
    QColor pixel(QPoint at) { return w().grab().toImage().pixelColor(at); }

    zeltest::TempFolder folder{"termpic"};
    std::unique_ptr<InputHarness> h;
};

} // namespace

TEST_F(TermPictures, ProcessCmdTable) {
    // processed is what ProcessCmd reports through its flag; the other fields are the window's
    // state read after the command.
    struct Case {
        const char* cmd;
        bool processed;
        bool picture3; // picture 3 shown afterwards
        bool pasteOk, cutOk;
    };
    // Each row follows the rows before it.
    const std::vector<Case> cases = {
        {"IMAGE 10;20;50;60;3;C:\\pics\\red.png", true, true, true, true},
        {"IMAGECLEAR 3", true, false, true, true},
        {"image 10;20;50;60;3;c:\\PICS\\Red.PNG", true, true, true, true},
        {"ImageClear 3", true, false, true, true},
        {"IMAGE 10;20;50;60;3;C:\\pics\\missing.png", true, false, true, true},
        {"IMAGE 10;20;x;60;3;C:\\pics\\red.png", true, false, true, true},
        {"IMAGE 10;20;50;60", true, false, true, true},
        {"IMAGECLEAR 99", true, false, true, true},
        {"IMAGECLEAR", true, false, true, true},
        {"PASTEOK 0", false, false, false, true},
        {"PASTEOK 1", false, false, true, true},
        {"PASTEOK yes", false, false, false, true},
        {"CUTOK 0", false, false, false, false},
        {"cutok 1", false, false, false, true},
        {"CUTOK", false, false, false, false},
        {"PASTEOK  1", false, false, false, false},
        {"UNKNOWN 1", false, false, false, false},
        {"", false, false, false, false},
    };
    // IMAGE takes left;top;right;bottom;number;name and is matched regardless of case in both the
    // command and the path. A missing file, a non-numeric field or too few fields still counts as
    // processed but shows nothing. PASTEOK and CUTOK never set the flag. An argument other than 1
    // turns the permission off, as do a bare CUTOK and a doubled space. The unknown and empty
    // commands leave both permissions unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        bool processed = false;
        w().ProcessCmd(c.cmd, &processed);
        EXPECT_EQ(processed, c.processed);
        EXPECT_EQ(w().picture(3) != nullptr, c.picture3);
        EXPECT_EQ(w().PasteOk(), c.pasteOk);
        EXPECT_EQ(w().CutOk(), c.cutOk);
    }
    // The flag pointer may be left out.
    w().ProcessCmd("PASTEOK 1"); // without the flag
    EXPECT_TRUE(w().PasteOk());
}

TEST_F(TermPictures, APictureIsStretchedOverItsRectangleUntilCleared) {
    // The rectangle is given as left, top, right, bottom, so 10,20,50,60 becomes 40x40 at 10,20.
    // An empty return means the picture was shown.
    EXPECT_EQ(w().DisplayPicture(0, 10, 20, 50, 60, "C:\\pics\\red.png"), "");
    QLabel* pic = w().picture(0);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->geometry(), QRect(10, 20, 40, 40));
    EXPECT_EQ(pixel({12, 22}), QColor(Qt::red));
    EXPECT_EQ(pixel({48, 58}), QColor(Qt::red));
    EXPECT_NE(pixel({8, 22}), QColor(Qt::red));
    // The same number takes the new picture and rectangle.
    EXPECT_EQ(w().DisplayPicture(0, 100, 100, 110, 120, "C:\\inside.png"), "");
    // Reusing a number reuses the same label and moves it, and the old area no longer shows red.
    EXPECT_EQ(w().picture(0), pic);
    EXPECT_EQ(pixel({105, 110}), QColor(Qt::green));
    EXPECT_NE(pixel({12, 22}), QColor(Qt::red));
    w().ClearPicture(0);
    EXPECT_EQ(w().picture(0), nullptr);
    EXPECT_NE(pixel({105, 110}), QColor(Qt::green));
}

TEST_F(TermPictures, HelpBoxesStayAbovePictures) {
    // The host command is fed between <31> markers. The picture is added after the box and covers
    // the whole window, yet the box's centre stays unpainted by it.
    h->feed("<31>HELPBOX 0 2,2,10,3 Help<31>");
    const QRect box = w().helpBox(0)->geometry();
    ASSERT_EQ(w().DisplayPicture(1, 0, 0, 400, 300, "C:\\pics\\red.png"), "");
    EXPECT_NE(pixel(box.center()), QColor(Qt::red));
    EXPECT_EQ(pixel({box.left() - 2, box.center().y()}), QColor(Qt::red));
}

// Host names stay inside the drive folders: ".." stops at the drive's
// folder, and names the mapper refuses show nothing.
TEST_F(TermPictures, NamesStayInsideTheDriveFolders) {
    struct Case {
        const char* name;
        bool shown;
    };
    // A ".." at the drive's root stays at the root, so the first name resolves to c/inside.png.
    // Leaving through pics\..\.., share paths, relative names, empty names and the unmapped drive
    // Z are all refused.
    const std::vector<Case> cases = {
        {"C:\\..\\..\\inside.png", true}, // the drive's own folder
        {"C:\\pics\\..\\..\\outside.png", false},
        {"\\\\server\\share\\pics\\red.png", false},
        {"pics\\red.png", false},
        {"red.png", false},
        {"", false},
        {"Z:\\red.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty error means nothing was shown. The picture is cleared after each row, so the
        // rows do not depend on each other.
        const std::string error = w().DisplayPicture(2, 0, 0, 40, 40, c.name);
        EXPECT_EQ(error.empty(), c.shown) << error;
        EXPECT_EQ(w().picture(2) != nullptr, c.shown);
        w().ClearPicture(2);
    }
}

// Valid numbers run from 0 to kMaxPictures - 1.
TEST_F(TermPictures, NumbersAndSizesAreBounded) {
    EXPECT_NE(w().DisplayPicture(-1, 0, 0, 4, 4, "C:\\pics\\red.png"), "");
    EXPECT_NE(w().DisplayPicture(frmTerm::kMaxPictures, 0, 0, 4, 4, "C:\\pics\\red.png"), "");
    EXPECT_EQ(w().DisplayPicture(frmTerm::kMaxPictures - 1, 0, 0, 4, 4, "C:\\pics\\red.png"), "");
    // Only the one accepted picture adds a label; refused numbers create none.
    EXPECT_EQ(w().findChildren<QLabel*>().size(), 1);
    // A picture whose header claims 30000 x 30000 pixels (3.6 GB decoded)
    // is refused before it is allocated; a backwards rectangle is empty.
    std::ofstream(folder.file("c/huge.ppm")) << "P6\n30000 30000\n255\n";
    EXPECT_NE(w().DisplayPicture(5, 0, 0, 10, 10, "C:\\huge.ppm"), "");
    EXPECT_EQ(w().picture(5), nullptr);
    // A backwards rectangle is accepted, but its label is sized 0x0.
    EXPECT_EQ(w().DisplayPicture(6, 50, 50, 10, 10, "C:\\pics\\red.png"), "");
    EXPECT_EQ(w().picture(6)->size(), QSize(0, 0));
    w().ClearPicture(-5); // nothing there
}

TEST(TermTitleBar, HiddenAndRestoredKeepingTheWindowsRectangle) {
    InputHarness h;
    frmTerm& w = h.window();
    w.setWindowTitle("Session one");
    w.show();
    w.setGeometry(100, 80, 700, 500);
    const QRect kept = w.geometry();
    // Counts cellGeometryChanged, which must fire on each switch of the title bar.
    QSignalSpy fitted(&w, &frmTerm::cellGeometryChanged);
    // Hiding the title bar makes the window frameless and empties its title, while keeping its
    // rectangle and its visibility; showing it again restores the saved title.
    w.ShowTitleBar(false);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.windowTitle(), "");
    EXPECT_EQ(w.geometry(), kept);
    EXPECT_TRUE(w.isVisible());
    EXPECT_GE(fitted.count(), 1);
    fitted.clear();
    w.ShowTitleBar(true);
    EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.windowTitle(), "Session one");
    EXPECT_EQ(w.geometry(), kept);
    EXPECT_TRUE(w.isVisible());
    EXPECT_GE(fitted.count(), 1);
}

TEST(TermCloseDate, ZeroBeforeAnyCloseThenTheLastClose) {
    InputHarness h;
    frmTerm& w = h.window();
    EXPECT_EQ(w.CloseDate(), zel::term::HeadlessTerminalWindow::kZeroDate);
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
    // The wall clock is injected so that the recorded close time is known exactly.
    w.setWallClock([&] { return when; });
    // The close is reported to the terminal object, and the window records its date.
    h.terminal().OnClose(); // the connection closed
    EXPECT_EQ(w.CloseDate(), when);
}
