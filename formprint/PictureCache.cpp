#include "formprint/PictureCache.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::formprint {

std::optional<PictureKey> pictureKey(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    PictureKey key;
    key.path = path;
    key.changed = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.size = int64_t(st.st_size);
    return key;
}

DecodedPicture decodePicture(const std::string& path) {
    DecodedPicture d;
    // Once, without waiting: the open of a pipe would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return d; // gone since its key was taken: no picture, as a missing file
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        d.refused = "it is not a regular file";
        return d;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return d;
    }
    {
        // By content first: a picture whose name ends otherwise than its
        // format (a bitmap named .dib) is read all the same.
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        if (!reader.format().isEmpty()) {
            d.image = reader.read();
            return d;
        }
    }
    // Formats that carry no signature are known by their extension.
    file.seek(0);
    QImageReader reader(&file, QFileInfo(QString::fromStdString(path)).suffix().toLatin1());
    d.image = reader.read();
    return d;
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
