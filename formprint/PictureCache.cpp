#include "formprint/PictureCache.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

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
    : read_(read ? std::move(read) : PictureReader(decodePicture)), done_(std::move(done)) {}

PictureDecoder::~PictureDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void PictureDecoder::request(const PictureKey& key) {
    if (!asked_.insert(key).second)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(key);
    }
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void PictureDecoder::run() {
    for (;;) {
        PictureKey key;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            key = std::move(queue_.front());
            queue_.pop_front();
        }
        QImage image = read_(key.path).image;
        // Posted to the context, which lives on the owner's thread: the
        // answer runs there, and not at all once the decoder is gone.
        QMetaObject::invokeMethod(
            &context_,
            [this, key, image = std::move(image)] {
                asked_.erase(key);
                if (done_)
                    done_(key, image);
            },
            Qt::QueuedConnection);
    }
}

} // namespace zel::formprint
