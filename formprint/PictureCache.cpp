#include "formprint/PictureCache.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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

struct PictureDecoder::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PictureKey> queue;
    std::optional<PictureKey> underWay;
    // The worker is left behind, or the decoder is gone: it reports
    // nothing more.
    bool stopping = false;
    uint64_t posted = 0; // answers posted to the owner
};

PictureDecoder::PictureDecoder(PictureReader read, Done done)
    : PictureDecoder(std::move(read), std::move(done), Watch{}) {}

PictureDecoder::PictureDecoder(PictureReader read, Done done, Watch watch)
    : read_(read ? std::move(read) : PictureReader(decodePicture)), done_(std::move(done)),
      watch_(std::move(watch)), shared_(std::make_shared<Shared>()) {}

PictureDecoder::~PictureDecoder() {
    // Never joined: a read that does not end would hold the program's end.
    abandonWorker();
}

void PictureDecoder::request(const PictureKey& key) {
    if (!asked_.insert(key).second)
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->queue.push_back(key);
    }
    if (!working_)
        startWorker();
    shared_->wake.notify_one();
    watch(false);
}

void PictureDecoder::startWorker() {
    std::thread(work, shared_, read_, this).detach();
    working_ = true;
}

std::deque<PictureKey> PictureDecoder::abandonWorker() {
    std::deque<PictureKey> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        waiting.swap(shared_->queue);
    }
    shared_->wake.notify_all();
    shared_ = std::make_shared<Shared>();
    working_ = false;
    delivered_ = 0;
    return waiting;
}

std::optional<PictureKey> PictureDecoder::abandonStuck() {
    std::optional<PictureKey> stuck;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->posted != delivered_ || !shared_->underWay)
            return std::nullopt;
        stuck = shared_->underWay;
    }
    std::deque<PictureKey> waiting = abandonWorker();
    asked_.erase(*stuck);
    if (!waiting.empty()) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->queue = std::move(waiting);
        }
        startWorker();
        shared_->wake.notify_one();
    }
    return stuck;
}

void PictureDecoder::work(std::shared_ptr<Shared> shared, PictureReader read,
                          PictureDecoder* owner) {
    Shared& s = *shared;
    for (;;) {
        PictureKey key;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
            if (s.stopping)
                return;
            key = s.queue.front();
            s.queue.pop_front();
            s.underWay = key;
        }
        DecodedPicture picture;
        // Nothing may leave the thread as an exception: the picture is
        // then one that cannot be had.
        try {
            picture = read(key.path);
        } catch (const std::exception&) {
            picture = DecodedPicture{};
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopping)
            return; // left behind: the owner has let this picture go
        s.underWay.reset();
        ++s.posted;
        // Posted while the lock is held, so never once the owner has left
        // this worker behind or is gone: the context, which lives on the
        // owner's thread, is still there, and its answers go with it.
        QMetaObject::invokeMethod(
            &owner->context_,
            [owner, key, picture = std::move(picture)] { owner->answered(key, picture); },
            Qt::QueuedConnection);
    }
}

void PictureDecoder::answered(const PictureKey& key, const DecodedPicture& picture) {
    ++delivered_;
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
