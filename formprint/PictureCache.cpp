#include "formprint/PictureCache.h"

#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::formprint {

namespace {

constexpr const char* kNotRegular = "it is not a regular file";

// A regular file read through its descriptor, never past the size it had
// when it was opened: a file that grows while it is read gives no more.
class BoundedFile : public QIODevice {
public:
    BoundedFile(int fd, qint64 size) : fd_(fd), size_(size) {}
    ~BoundedFile() override {
        close();
        ::close(fd_);
    }
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;

    bool open(OpenMode mode) override { return QIODevice::open(mode | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 at = pos();
        const qint64 want = std::min(maxSize, size_ - at);
        if (want <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, data, size_t(want), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 ? -1 : qint64(n);
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd_;
    qint64 size_;
};

// The bytes a decoded picture of this size and format takes; a format the
// header does not tell is taken as 32 bits a pixel, the most a form's
// pictures decode to.
uint64_t decodedBytes(QSize size, QImage::Format format) {
    const int bits =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const uint64_t line = (uint64_t(size.width()) * uint64_t(std::max(bits, 1)) + 31) / 32 * 4;
    return line * uint64_t(size.height());
}

std::string tooLarge(size_t budget) {
    return "it is larger than the " + pictureBudgetText(budget) + " kept for pictures";
}

std::string takesTooMuch(size_t budget) {
    return "its picture would take more than the " + pictureBudgetText(budget) +
           " kept for pictures";
}

// The picture of an open regular file of a known kind, within the budget.
DecodedPicture decodeWithin(QIODevice& file, const std::string& format, size_t budget) {
    DecodedPicture d;
    QImageReader reader(&file, QByteArray::fromStdString(format));
    // That format's reader only: no other is tried on the content.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return d; // a header that gives no picture
    if (decodedBytes(size, reader.imageFormat()) > budget) {
        d.refused = takesTooMuch(budget);
        return d;
    }
    d.image = reader.read();
    if (!d.image.isNull() && uint64_t(d.image.sizeInBytes()) > budget) {
        d.image = QImage(); // decoded wider than its header said
        d.refused = takesTooMuch(budget);
    }
    return d;
}

} // namespace

std::optional<PictureKey> pictureKey(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    PictureKey key;
    key.path = path;
    key.changed = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.size = int64_t(st.st_size);
    return key;
}

std::string pictureFormat(std::string_view head) {
    const auto starts = [head](std::string_view magic) {
        return head.substr(0, magic.size()) == magic;
    };
    if (starts("BM"))
        return "bmp";
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("\xff\xd8\xff"))
        return "jpeg";
    // An icon directory: reserved 0, type 1, at least one image.
    if (starts(std::string_view("\0\0\1\0", 4)) && head.size() >= 6 && (head[4] || head[5]))
        return "ico";
    return {};
}

std::string namePictures(const std::vector<std::string>& paths) {
    const size_t named = std::min(paths.size(), kNamedPictures);
    std::string names;
    for (size_t i = 0; i < named; ++i)
        names += (i == 0 ? "" : i + 1 == named ? " and " : ", ") + paths[i];
    if (paths.size() == 1)
        return "the picture " + names;
    if (paths.size() <= kNamedPictures)
        return "the pictures " + names;
    return std::to_string(paths.size()) + " pictures, the first " + names;
}

std::string pictureBudgetText(size_t budgetBytes) {
    constexpr size_t kMb = size_t(1) << 20;
    if (budgetBytes >= kMb && budgetBytes % kMb == 0)
        return std::to_string(budgetBytes / kMb) + " MB";
    return std::to_string(budgetBytes) + " bytes";
}

DecodedPicture decodePictureWithin(const std::string& path, size_t budgetBytes) {
    DecodedPicture d;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return d; // gone since its key was taken: no picture, as a missing file
    if (!S_ISREG(st.st_mode)) {
        d.refused = kNotRegular; // never opened
        return d;
    }
    // Once, without waiting: a pipe put in its place meanwhile would wait
    // for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return d;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        d.refused = kNotRegular;
        return d;
    }
    if (uint64_t(st.st_size) > budgetBytes) {
        ::close(fd);
        d.refused = tooLarge(budgetBytes);
        return d;
    }
    BoundedFile file(fd, qint64(st.st_size));
    if (!file.open(QIODevice::ReadOnly))
        return d;
    // By content: a picture whose name ends otherwise than its kind (a
    // bitmap named .dib) is read all the same.
    const std::string format = pictureFormat(file.peek(8).toStdString());
    if (format.empty())
        return d; // no kind of picture a form draws
    return decodeWithin(file, format, budgetBytes);
}

DecodedPicture decodePicture(const std::string& path) {
    return decodePictureWithin(path, PictureCache::defaultBudget());
}

// ---- the cache ----

size_t PictureCache::defaultBudget() {
    const int mb = QImageReader::allocationLimit();
    return mb > 0 ? size_t(mb) << 20 : size_t(256) << 20;
}

std::optional<QImage> PictureCache::find(const PictureKey& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.image;
}

void PictureCache::insert(const PictureKey& key, const QImage& image) {
    ++insertions_;
    if (auto it = entries_.find(key); it != entries_.end()) {
        bytes_ -= it->second.bytes;
        uses_.erase(it->second.use);
        entries_.erase(it);
    }
    Entry e;
    e.image = image;
    e.bytes = image.isNull() ? 0 : size_t(image.sizeInBytes());
    uses_.push_front(key);
    e.use = uses_.begin();
    bytes_ += e.bytes;
    entries_.emplace(key, std::move(e));
    // The least recently used go first; the newest stays even alone past
    // the budget (no picture decodes past the readers' limit).
    while (bytes_ > budget_ && uses_.size() > 1) {
        const auto last = entries_.find(uses_.back());
        bytes_ -= last->second.bytes;
        entries_.erase(last);
        uses_.pop_back();
    }
}

void PictureCache::clear() {
    entries_.clear();
    uses_.clear();
    bytes_ = 0;
}

// ---- the decoding thread ----

PictureDecoder::PictureDecoder(PictureReader read, Done done)
    : PictureDecoder(std::move(read), std::move(done), Watch{}) {}

PictureDecoder::PictureDecoder(PictureReader read, Done done, Watch watch)
    : done_(std::move(done)), watch_(std::move(watch)),
      worker_(
          [this, read = read ? std::move(read) : PictureReader(decodePicture)](
              PictureKey& key) -> std::function<void()> {
              DecodedPicture picture;
              // Nothing may leave the thread as an exception: the picture
              // is then one that cannot be had.
              try {
                  picture = read(key.path);
              } catch (const std::exception&) {
                  picture = DecodedPicture{};
              }
              return [this, key, picture = std::move(picture)] { answered(key, picture); };
          },
          [this](std::function<void()> fn) {
              QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
          }) {}

// Never joined: a read that does not end would hold the program's end.
PictureDecoder::~PictureDecoder() = default;

void PictureDecoder::request(const PictureKey& key) {
    if (!asked_.insert(key).second)
        return;
    worker_.give(key);
    watch(false);
}

std::optional<PictureKey> PictureDecoder::abandonStuck() {
    std::optional<PictureKey> stuck = worker_.leaveStuck();
    if (stuck)
        asked_.erase(*stuck);
    return stuck;
}

void PictureDecoder::answered(const PictureKey& key, const DecodedPicture& picture) {
    asked_.erase(key);
    watch(true);
    if (done_)
        done_(key, picture);
}

// ---- the watch ----

void PictureDecoder::watch(bool answered) {
    if (!watch_.clock)
        return;
    if (idle()) {
        if (silence_)
            silence_->stop();
        return;
    }
    if (!silence_)
        silence_ =
            watch_.clock->createTimer(zel::boundMs(watch_.bound), true, [this] { silent(); });
    // Counted from the last answer: a decoder that answers is not stuck,
    // however many pictures wait for it.
    if (answered || !silence_->isActive())
        silence_->start();
}

void PictureDecoder::silent() {
    const std::optional<PictureKey> stuck = abandonStuck();
    if (!stuck) {
        watch(true); // an answer is on its way
        return;
    }
    watch(true);
    // Answered as a file that cannot be had: those waiting for it go on
    // without it, and are told.
    DecodedPicture none;
    const long long seconds = std::max<long long>(
        std::chrono::duration_cast<std::chrono::seconds>(watch_.bound).count(), 1);
    none.refused = "it was not read within " + std::to_string(seconds) +
                   (seconds == 1 ? " second" : " seconds");
    if (watch_.givenUp)
        watch_.givenUp(*stuck, none);
}

} // namespace zel::formprint
