// The pictures of a form's BMP records: read from their files by content,
// decoded once per document and kept within a bound on their decoded size,
// and decoded on a thread of their own so that a large picture, or a file
// that is slow to read, never holds the user-interface thread.
#pragma once

#include "shared/Clock.h"
#include "shared/Worker.h"

#include <QImage>
#include <QObject>

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel::formprint {

// A picture file as it is now: its path, change time and size. A file that
// is written again gets a new key, so its new content is decoded again.
struct PictureKey {
    std::string path;
    int64_t changed = 0; // the file's change time, nanoseconds
    int64_t size = 0;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
    friend auto operator<=>(const PictureKey&, const PictureKey&) = default;
};

// The key of the file as it is now; nothing for a missing file. A folder, a
// device or a pipe has a key too, so that the form goes without it and the
// user is told; it is never opened (the open of a pipe could block).
std::optional<PictureKey> pictureKey(const std::string& path);

// A picture read from its file: the image, null when the file holds no
// picture that can be had; refused says, for the user, why a file that is
// there was not read or its picture not kept (empty otherwise).
struct DecodedPicture {
    QImage image;
    std::string refused;
};

// The kind of picture a form draws that a file's first bytes name: "bmp"
// (a bitmap, also named .dib), "gif", "jpeg", "ico" or "png"; empty for
// anything else, which is never decoded (text formats among them, whose
// readers grow with what they read).
std::string pictureFormat(std::string_view head);

// The picture in a file, in one of the kinds pictureFormat names, chosen by
// the file's content whatever its name says. Bounded before it is decoded:
// a file larger than budgetBytes, or whose header gives a picture that
// would take more than budgetBytes, is refused and never decoded, and no
// more than the file's size when it was opened is read from it. The file
// is opened once, without waiting, and read from that descriptor only when
// it is a regular file: a folder, a device or a pipe is refused ("it is not
// a regular file") and never waited for, also one put in a picture's place
// after its key was taken.
DecodedPicture decodePictureWithin(const std::string& path, size_t budgetBytes);
// The same within the image readers' allocation limit.
DecodedPicture decodePicture(const std::string& path);

// Pictures named for the user: "the picture A", "the pictures A, B and C",
// or past kNamedPictures of them "5 pictures, the first A, B and C".
inline constexpr size_t kNamedPictures = 3;
std::string namePictures(const std::vector<std::string>& paths);

// The bound the user is told of: "128 MB", or bytes where it is no whole
// number of megabytes.
std::string pictureBudgetText(size_t budgetBytes);

// What reads picture files: decodePicture, or a test's stand-in.
using PictureReader = std::function<DecodedPicture(const std::string& path)>;

// Decoded pictures by key, the least recently used given up first once
// their decoded bytes pass the budget. A file that could not be decoded is
// kept too (as a null image), so that it is not tried again for every
// record that names it.
class PictureCache {
public:
    // The readers' allocation limit, which no one picture passes either.
    static size_t defaultBudget();

    explicit PictureCache(size_t budgetBytes = defaultBudget()) : budget_(budgetBytes) {}

    // The picture (null when its file could not be decoded); nothing when
    // it is not held.
    std::optional<QImage> find(const PictureKey& key);
    void insert(const PictureKey& key, const QImage& image);
    void clear();

    size_t bytes() const { return bytes_; }
    size_t count() const { return entries_.size(); }
    // Pictures put in since the cache was made (for tests and figures).
    int insertions() const { return insertions_; }

private:
    struct Entry {
        QImage image;
        size_t bytes = 0;
        std::list<PictureKey>::iterator use;
    };
    std::map<PictureKey, Entry> entries_;
    std::list<PictureKey> uses_; // the most recently used first
    size_t budget_;
    size_t bytes_ = 0;
    int insertions_ = 0;
};

// Decodes pictures on a thread of its own, one at a time in the order they
// were asked for. Each result comes back through the event loop of the
// thread that made the decoder, never after the decoder is gone.
//
// A read that does not end (a file on a server that has gone) is never
// waited for: the decoder's end leaves its thread behind, which ends by
// itself once the read returns and reports nothing more; and
// abandonStuck() does the same while the decoder goes on with a new thread
// for the pictures still waiting. A decoder with a watch does that by
// itself: once it has gone a bound without an answer while it has
// pictures to read, the picture under way is given up.
class PictureDecoder {
public:
    using Done = std::function<void(const PictureKey& key, const DecodedPicture& picture)>;
    // The bound on the decoder's silence while it has pictures to read,
    // counted from its last answer: a decoder that answers is not stuck,
    // however many pictures wait for it. A picture given up at the bound
    // is answered through givenUp, as one that cannot be had, refused "it
    // was not read within 30 seconds".
    struct Watch {
        zel::Clock* clock = nullptr; // none: no watch
        std::chrono::milliseconds bound{30000};
        Done givenUp;
    };

    // read: empty for decodePicture.
    PictureDecoder(PictureReader read, Done done);
    PictureDecoder(PictureReader read, Done done, Watch watch);
    // Forgets what is still waiting and leaves the picture being read.
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Asks for a picture; asking again before its answer does nothing.
    void request(const PictureKey& key);
    // Asked for and not answered yet.
    bool pending(const PictureKey& key) const { return asked_.count(key) != 0; }
    // Every picture asked for has been answered.
    bool idle() const { return asked_.empty(); }
    // When the picture under way has not been read since the last answer
    // came (no answer is on its way): leaves it to its thread, which will
    // report nothing, goes on with the others on a new thread, and gives
    // its key, which is no longer pending. Nothing while an answer is on
    // its way or no picture is under way.
    std::optional<PictureKey> abandonStuck();

private:
    void answered(const PictureKey& key, const DecodedPicture& picture);
    // Keeps the watch running while there are pictures to read, from the
    // last answer; and what it does when it runs out.
    void watch(bool answered);
    void silent();

    Done done_;
    Watch watch_;
    std::unique_ptr<zel::Timer> silence_;
    // Results are posted to it; any still waiting go with it.
    QObject context_;
    std::set<PictureKey> asked_; // the owner's thread only
    // Reads the pictures; it goes before the context it posts to.
    zel::Worker<PictureKey> worker_;
};

} // namespace zel::formprint
