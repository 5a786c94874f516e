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

// The format comes from the content, whatever the name says; a name that
// says the format still reads as it did.
TEST_F(PictureFiles, TheContentChoosesTheFormat) {
    const struct {
        const char* name;
        const char* format;
    } rows[] = {
        {"a.dib", "BMP"}, {"b.DIB", "BMP"}, {"c.bmp", "PNG"},
        {"d.png", "PNG"}, {"e", "BMP"},     {"f.jpg.bmp", "BMP"},
    };
    for (const auto& r : rows) {
        const QImage img = decodePicture(save(r.name, 8, 4, Qt::red, r.format)).image;
        ASSERT_FALSE(img.isNull()) << r.name;
        EXPECT_EQ(img.size(), QSize(8, 4)) << r.name;
        EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::red)) << r.name;
    }
    QFile text(dir.filePath("text.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_TRUE(decodePicture(dir.filePath("text.bmp").toStdString()).image.isNull());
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

TEST_F(PictureFiles, KeysAreForRegularFilesOnly) {
    const std::string file = save("a.bmp", 2, 2, Qt::red, "BMP");
    const auto key = pictureKey(file);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path, file);
    EXPECT_GT(key->size, 0);
    EXPECT_FALSE(pictureKey(dir.path().toStdString()));
    EXPECT_FALSE(pictureKey(file + ".missing"));
    EXPECT_FALSE(pictureKey(""));
    const std::string fifo = dir.filePath("pipe.bmp").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(pictureKey(fifo));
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
