// The pictures of BMP records on their own: read by content, kept within a
// budget, decoded on a thread of their own.
#include "formprint/PictureCache.h"

#include "testsupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::formprint;

namespace {

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A picture of w x h pixels saved in a format under a name of its own.
    std::string save(const QString& name, int w, int h, QColor colour, const char* format) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        EXPECT_TRUE(img.save(dir.filePath(name), format));
        return dir.filePath(name).toStdString();
    }
    QTemporaryDir dir;
};

// The kinds of picture a form draws (bitmap, GIF, JPEG, icon, PNG) are
// known by their content, whatever the name says; a name that says the
// kind still reads as it did. Other kinds are never decoded, the text
// kinds among them, whatever the name.
TEST_F(PictureFiles, TheContentChoosesAmongTheKindsAFormDraws) {
    const struct {
        const char* name;
        const char* format;
        bool drawn;
    } rows[] = {
        {"a.dib", "BMP", true},  {"b.DIB", "BMP", true},  {"c.bmp", "PNG", true},
        {"d.png", "PNG", true},  {"e", "BMP", true},      {"f.jpg.bmp", "BMP", true},
        {"g.jpg", "JPEG", true}, {"h.bmp", "JPEG", true}, {"i.ico", "ICO", true},
        {"j.png", "ICO", true},  {"k.xpm", "XPM", false}, {"l.bmp", "XPM", false},
        {"m.ppm", "PPM", false}, {"n.xbm", "XBM", false}, {"o.pgm", "PGM", false},
    };
    for (const auto& r : rows) {
        const QImage img = decodePicture(save(r.name, 8, 4, Qt::red, r.format)).image;
        ASSERT_EQ(img.isNull(), !r.drawn) << r.name;
        if (!r.drawn)
            continue;
        EXPECT_EQ(img.size(), QSize(8, 4)) << r.name;
        const QColor c(img.pixel(1, 1));
        EXPECT_TRUE(c.red() > 230 && c.green() < 25 && c.blue() < 25) << r.name;
    }
    // A GIF of one red pixel (no writer makes GIFs here).
    QFile gif(dir.filePath("p.dat"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray::fromHex(
        "47494638396101000100800000ff00000000002c00000000010001000002024401003b"));
    gif.close();
    const QImage one = decodePicture(gif.fileName().toStdString()).image;
    ASSERT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(QColor(one.pixel(0, 0)), QColor(Qt::red));

    QFile text(dir.filePath("text.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_TRUE(decodePicture(dir.filePath("text.bmp").toStdString()).image.isNull());
}

// A picture is bounded before it is decoded: a file larger than the
// pictures kept is refused unread (a text picture whose first string never
// ends, over a hole), and so is a header whose picture would take more
// than they hold; neither reaches a reader's decoding. What fits is read.
TEST_F(PictureFiles, PicturesAreBoundedBeforeTheyAreDecoded) {
    const size_t budget = 1 << 20;
    const std::string text = dir.filePath("x.xpm").toStdString();
    {
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("/* XPM */\nstatic const char* x[] = {\n\"");
        ASSERT_TRUE(f.resize(64 << 20)); // a hole: no disk taken
    }
    // A bitmap header of 2000 x 2000 pixels of 24 bits, and no pixels.
    const std::string bitmap = dir.filePath("huge.bmp").toStdString();
    {
        QByteArray h(54, '\0');
        const auto put32 = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                h[at + i] = char((v >> (8 * i)) & 0xff);
        };
        h[0] = 'B';
        h[1] = 'M';
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, 2000);
        put32(22, 2000);
        h[26] = 1;
        h[28] = 24;
        QFile f(QString::fromStdString(bitmap));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(h);
    }
    const struct {
        std::string path;
        std::string refused;
    } rows[] = {
        {text, "it is larger than the 1 MB kept for pictures"},
        {bitmap, "its picture would take more than the 1 MB kept for pictures"},
    };
    for (const auto& r : rows) {
        const DecodedPicture d = decodePictureWithin(r.path, budget);
        EXPECT_TRUE(d.image.isNull()) << r.path;
        EXPECT_EQ(d.refused, r.refused) << r.path;
    }
    // 512 x 512 pixels decode to 1 MB exactly.
    const DecodedPicture fits =
        decodePictureWithin(save("fits.bmp", 512, 512, Qt::red, "BMP"), budget);
    EXPECT_EQ(fits.image.size(), QSize(512, 512));
    EXPECT_EQ(fits.refused, "");
    EXPECT_EQ(pictureBudgetText(budget + 1), "1048577 bytes");
}

// Pictures named for the user: each of a few, or how many and the first.
TEST(PictureNames, AFewAreNamedAndMoreAreCounted) {
    const struct {
        std::vector<std::string> paths;
        const char* text;
    } rows[] = {
        {{"a"}, "the picture a"},
        {{"a", "b"}, "the pictures a and b"},
        {{"a", "b", "c"}, "the pictures a, b and c"},
        {{"a", "b", "c", "d"}, "4 pictures, the first a, b and c"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(namePictures(r.paths), r.text);
}

// A file is opened once, without waiting, and read only when that open
// finds a regular file: a pipe (whose open would wait for a writer) and a
// folder are refused, and say so; a missing file is no picture.
TEST_F(PictureFiles, OnlyARegularFileIsRead) {
    const std::string file = save("a.png", 8, 4, Qt::red, "PNG");
    const DecodedPicture read = decodePicture(file);
    EXPECT_EQ(read.image.size(), QSize(8, 4));
    EXPECT_EQ(read.refused, "");
    const DecodedPicture missing = decodePicture(file + ".missing");
    EXPECT_TRUE(missing.image.isNull());
    EXPECT_EQ(missing.refused, "");
    const DecodedPicture folder = decodePicture(dir.path().toStdString());
    EXPECT_TRUE(folder.image.isNull());
    EXPECT_EQ(folder.refused, "it is not a regular file");

    const std::string fifo = dir.filePath("pipe.png").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = std::async(std::launch::async, [fifo] { return decodePicture(fifo); });
    if (pipe.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited in the pipe's open";
        // Writers let each open go, so that the test ends.
        while (pipe.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
    }
    const DecodedPicture piped = pipe.get();
    EXPECT_TRUE(piped.image.isNull());
    EXPECT_EQ(piped.refused, "it is not a regular file");
}

// Every file that is there has a key, so that a folder, a device or a pipe
// in a picture's place is told, not left out as a missing file.
TEST_F(PictureFiles, KeysAreForFilesThatAreThere) {
    const std::string file = save("a.bmp", 2, 2, Qt::red, "BMP");
    const auto key = pictureKey(file);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path, file);
    EXPECT_GT(key->size, 0);
    EXPECT_FALSE(pictureKey(file + ".missing"));
    EXPECT_FALSE(pictureKey(""));
    const std::string fifo = dir.filePath("pipe.bmp").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& there : {dir.path().toStdString(), fifo, std::string("/dev/zero")})
        EXPECT_TRUE(pictureKey(there)) << there;
}

// Past the budget the picture used longest ago goes first; one picture
// larger than the budget is still kept on its own.
TEST_F(PictureFiles, TheCacheKeepsWithinItsBudget) {
    const size_t oneImage = 100 * 100 * 4;
    PictureCache cache(2 * oneImage + 10);
    auto key = [](const char* path) { return PictureKey{path, 1, 1}; };
    QImage img(100, 100, QImage::Format_RGB32);
    cache.insert(key("a"), img);
    cache.insert(key("b"), img);
    EXPECT_TRUE(cache.find(key("a"))); // a is now used last
    cache.insert(key("c"), img);
    EXPECT_TRUE(cache.find(key("a")));
    EXPECT_FALSE(cache.find(key("b")));
    EXPECT_TRUE(cache.find(key("c")));
    EXPECT_LE(cache.bytes(), 2 * oneImage + 10);
    // A file that could not be decoded is kept as such, costing nothing.
    cache.insert(key("bad"), QImage());
    ASSERT_TRUE(cache.find(key("bad")));
    EXPECT_TRUE(cache.find(key("bad"))->isNull());
    EXPECT_EQ(cache.count(), 3u);
    // The same path with another change time is another picture.
    EXPECT_FALSE(cache.find(PictureKey{"a", 2, 1}));
    QImage big(200, 200, QImage::Format_RGB32);
    cache.insert(key("big"), big);
    EXPECT_TRUE(cache.find(key("big")));
    EXPECT_EQ(cache.insertions(), 5);
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(PictureCache::defaultBudget(), size_t(QImageReader::allocationLimit()) << 20);
}

// The decoder answers through the event loop, once per picture however
// often it is asked, and not at all once it is gone.
TEST_F(PictureFiles, TheDecoderAnswersThroughTheEventLoop) {
    const std::string file = save("a.dib", 8, 4, Qt::blue, "BMP");
    std::vector<std::pair<PictureKey, QImage>> answers;
    auto decoder = std::make_unique<PictureDecoder>(
        decodePicture,
        [&](const PictureKey& k, const DecodedPicture& p) { answers.emplace_back(k, p.image); });
    const PictureKey key = *pictureKey(file);
    decoder->request(key);
    decoder->request(key);
    EXPECT_FALSE(decoder->idle());
    EXPECT_TRUE(answers.empty()) << "never on the asking call";
    ASSERT_TRUE(zeltest::waitUntil([&] { return decoder->idle(); }, 10000));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, key);
    EXPECT_EQ(QColor(answers[0].second.pixel(0, 0)), QColor(Qt::blue));
    // Asked and then gone before the answer: nothing arrives.
    decoder->request(PictureKey{file, key.changed + 1, key.size});
    decoder.reset();
    zeltest::spin(50);
    EXPECT_EQ(answers.size(), 1u);
}

} // namespace
