/*
 * Turns each PV call into a text record, a keyword followed by its values, and hands it to the
 * module's store. Paper, bin and orientation settings go straight into the module's document.
 * PVDefinition splits an action and a value from one string, and rejects a value that is not a
 * number, or does not fit, with a ZelError under kDefinitionSource. PVReadPrintFile feeds a
 * regular file through RecordReader, which stores one record per line until the store refuses one.
 * The destructor discards the module's document.
 */
#include "formprint/PrintPreview.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/ZelError.h"
#include "shared/cFileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zel::formprint {

namespace {

constexpr const char* kDefinitionSource = "PrintPreview.PVDefinition";

// Field 2 of a definition as a number; a type mismatch when it is none.
double definitionNumber(std::string_view text) {
    // parseNumber gives nothing for text that is not a number, which becomes a type mismatch
    // instead of a zero.
    if (auto n = parseNumber(text))
        return *n;
    throw zel::ZelError(zel::kErrTypeMismatch, "Type mismatch", kDefinitionSource);
}

// A number that parses but gives nothing from toSingle is an overflow, not a type mismatch.
float definitionSingle(std::string_view text) {
    if (auto f = toSingle(definitionNumber(text)))
        return *f;
    throw zel::ZelError(zel::kErrOverflow, "Overflow", kDefinitionSource);
}

// BIN and PAGESIZE come here through definitionSingle, so "abc" is a type mismatch and a number
// roundToInt16 refuses is an overflow.
int16_t definitionInt16(double value) {
    if (auto n = roundToInt16(value))
        return *n;
    throw zel::ZelError(zel::kErrOverflow, "Overflow", kDefinitionSource);
}

// Reads a file's bytes into records: one per LF, CR dropped. The file is
// read in large blocks; a record that grows past the store's bound is handed
// over as soon as it does, so that the store refuses it before it grows
// further. A record the store refuses ends the reading: the store keeps the
// notice that tells the user.
class RecordReader {
public:
    explicit RecordReader(modPrintPreview& module) : module_(module) {}

    // A line may span blocks: take("AB\r\nC") stores "AB" and keeps "C" in record_ for the next
    // block or finish().
    void take(const char* data, size_t size) {
        const char* end = data + size;
        while (data < end && !refused_) {
            const char* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            append(data, lf ? lf : end);
            // A record refused inside append was already handed over, so it must not be stored
            // again.
            if (!lf || refused_)
                break;
            store();
            data = lf + 1;
        }
    }

    void finish() {
        // A last line without LF is stored here; a file ending in LF adds no empty record, though
        // empty lines inside the file are stored.
        if (!record_.empty() && !refused_)
            store();
    }

    bool refused() const { return refused_; }

private:
    void append(const char* from, const char* to) {
        for (const char* p = from; p < to;) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(to - p)));
            record_.append(p, cr ? cr : to);
            p = cr ? cr + 1 : to;
        }
        // The check runs after each append, so a record can pass the bound by up to one block's
        // bytes before it is handed over.
        if (record_.size() > modPrintPreview::kMaxRecordBytes)
            store(); // refused
    }

    // The exchange leaves record_ empty for the next line whatever the store answers.
    void store() { refused_ = !module_.storeText(std::exchange(record_, std::string())); }

    modPrintPreview& module_;
    std::string record_;
    bool refused_ = false;
};

// An open descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    // Closes the descriptor on every return from PVReadPrintFile, including after an error in the
    // reading.
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// A new preview starts on 8.5 by 11 inch paper, drawn to the preview and not the printer.
PrintPreview::PrintPreview(modPrintPreview& module) : module_(module) {
    DocumentState& d = doc();
    d.toPrinter = false;
    d.PrintType = 3;
    d.ScaleMode = 1;
    d.PaperWidth = 8.5f;
    d.PaperHeight = 11.0f;
    d.PaperSize = 1;
    d.PaperBin = 7;
    d.Orientation = 1;
}

PrintPreview::~PrintPreview() {
    // The discard runs inside resumeAfterError under its own source name.
    resumeAfterError("PrintPreview.Terminate", [&] { module_.DiscardDocument(); });
}

// ---- properties ----

void PrintPreview::PaperWidth(float inches) {
    // Setting a width or height switches PaperSize to 256; PaperSize(code) instead also passes the
    // code to SetPaperDimensions.
    doc().PaperWidth = inches;
    doc().PaperSize = 256;
}

void PrintPreview::PaperHeight(float inches) {
    doc().PaperHeight = inches;
    doc().PaperSize = 256;
}

void PrintPreview::PrintType(int16_t type) {
    doc().PrintType = type;
    // Only types 1, 2 and 3 change toPrinter; any other value keeps its previous setting.
    if (type == 1)
        doc().toPrinter = true;
    else if (type == 2 || type == 3)
        doc().toPrinter = false;
}

void PrintPreview::PaperSize(int16_t code) {
    doc().PaperSize = code;
    module_.SetPaperDimensions(code);
}

// ---- records ----

void PrintPreview::appendRecord(const char* keyword,
                                std::initializer_list<const RecordValue*> values) {
    // Each value follows a separator, and the first null pointer ends the record, so PVBox without
    // a colour stores a BOX record with four values.
    std::string record(keyword);
    for (const RecordValue* v : values) {
        if (!v)
            break;
        record += modPrintPreview::kFieldSeparator;
        record += v->text();
    }
    module_.StoreRecord(record);
}

void PrintPreview::PVInit() {
    doc().pages.clear();
    module_.ResetPages();
}

void PrintPreview::PVCurrentX(const RecordValue& XVal) {
    appendRecord("CurrentX", {&XVal});
}

void PrintPreview::PVCurrentY(const RecordValue& YVal) {
    appendRecord("CurrentY", {&YVal});
}

void PrintPreview::PVFontName(const RecordValue& pFontName) {
    appendRecord("FONTNAME", {&pFontName});
}

void PrintPreview::PVFontSize(const RecordValue& pSize) {
    appendRecord("FONTSIZE", {&pSize});
}

void PrintPreview::PVPrint(const RecordValue& PrintVar) {
    // The six empty values put the printed text seventh after the keyword.
    const RecordValue empty("");
    appendRecord("TEXT", {&empty, &empty, &empty, &empty, &empty, &empty, &PrintVar});
}

void PrintPreview::PVLine(const RecordValue& bLeft0, const RecordValue& bTop0,
                          const RecordValue& bLeft1, const RecordValue& bTop1) {
    appendRecord("LINE", {&bLeft0, &bTop0, &bLeft1, &bTop1});
}

void PrintPreview::PVBox(const RecordValue& bLeft, const RecordValue& bTop,
                         const RecordValue& bWidth, const RecordValue& bHeight,
                         const std::optional<RecordValue>& color) {
    appendRecord("BOX", {&bLeft, &bTop, &bWidth, &bHeight, color ? &*color : nullptr});
}

void PrintPreview::PVCircle(const RecordValue& bLeft, const RecordValue& bTop,
                            const RecordValue& bRadius) {
    appendRecord("CIRCLE", {&bLeft, &bTop, &bRadius});
}

void PrintPreview::PVPrintPicture(const std::string& PicPath, const RecordValue& pLeft,
                                  const RecordValue& pTop, const RecordValue& pWidth,
                                  const RecordValue& pHeight) {
    const RecordValue path(PicPath);
    appendRecord("BMP", {&path, &pLeft, &pTop, &pWidth, &pHeight});
}

void PrintPreview::PVNewPage() {
    module_.appendPage();
}

void PrintPreview::PVDefinition(const std::string& Text) {
    // The action is field 1, in upper case, and the value is field 2, so "orientation", the value
    // separator and "2" set Orientation to 2; an unknown action is stored as a record unchanged.
    const std::string separator(1, modPrintPreview::kValueSeparator);
    const std::string action = upperAscii(modPrintPreview::GetField(Text, separator, 1));
    const std::string value = modPrintPreview::GetField(Text, separator, 2);
    if (action == "NEWPAGE") {
        PVNewPage();
    } else if (action == "PRINTERNAME") {
        // The printer name arrives in CP1252 and is passed on as UTF-8.
        module_.askForPrinter(Codepages::cp1252ToUtf8(value));
    } else if (action == "PAGEWIDTH") {
        doc().PaperWidth = definitionSingle(value);
    } else if (action == "PAGEHEIGHT") {
        doc().PaperHeight = definitionSingle(value);
    } else if (action == "FILE") {
        PVReadPrintFile(value);
    } else if (action == "BIN") {
        doc().PaperBin = definitionInt16(definitionSingle(value));
    } else if (action == "PAGESIZE") {
        doc().PaperSize = definitionInt16(definitionSingle(value));
        module_.SetPaperDimensions(doc().PaperSize);
    } else if (action == "ORIENTATION") {
        // ORIENTATION rounds the parsed number directly, without definitionSingle, so only
        // roundToInt16 can refuse it as an overflow.
        doc().Orientation = definitionInt16(definitionNumber(value));
    } else {
        module_.StoreRecord(Text);
    }
}

// ---- output ----

void PrintPreview::PVEndDoc() {
    module_.RenderDocument();
}

void PrintPreview::PVKillDoc() {
    module_.DiscardDocument();
}

float PrintPreview::PVTextHeight(const std::string& Text) {
    return module_.printerTextHeight(Text);
}

// ---- the record file ----

void PrintPreview::PVReadPrintFile(const std::string& PrintRecNo) {
    // The record number is mapped to a local path before the file is opened.
    const std::string path = zel::files::localPathFor(PrintRecNo);
    Descriptor file;
    // Not blocking: a name that turns out to be a pipe must not hang the
    // reading; only regular files are read.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return; // a missing or unreadable file ends the reading quietly
    RecordReader reader(module_);
    resumeAfterError("PrintPreview.PVReadPrintFile", [&] {
        static constexpr size_t kBlock = 64 * 1024;
        std::string block(kBlock, '\0');
        for (;;) {
            const ssize_t n = ::read(file.fd, block.data(), kBlock);
            // A read cut short by a signal is tried again rather than ending the file.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return; // an error ends the reading; what was handed over stays
            if (n == 0)
                break;
            reader.take(block.data(), size_t(n));
            // Once a record is refused, the rest of the file is left unread; the records stored
            // before it stay.
            if (reader.refused())
                return;
        }
        // finish() runs only at end of file, so a read error drops the unfinished last line.
        reader.finish();
    });
}

} // namespace zel::formprint
