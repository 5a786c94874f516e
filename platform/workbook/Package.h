// The .xlsx package of a workbook: written through libxlsxwriter (with the
// defined names it cannot write added afterwards through libzip and
// pugixml), and read back through libzip and pugixml. Used by Workbook;
// not a public interface of the layer.
#pragma once

#include "platform/workbook/Workbook.h"

#include <memory>
#include <string>

namespace zel::workbook {

class PackageWriter {
public:
    // Writes the workbook to `path` (a fresh file of the caller's); the
    // reason when it failed, else empty.
    static std::string write(const Workbook& book, const std::string& path);
};

// Adds the parts of the workbook's pivot tables to the package written at
// `path`; the reason when it failed, else empty.
std::string addPivotParts(const std::string& path, const Workbook& book);
// For tests: makes the next addPivotParts fail once every part is staged,
// as a full disk would make the rewrite fail.
void failNextPivotParts();

class PackageReader {
public:
    // Reads the package at `path`. The verdict says whether it could be
    // read and what it holds that the layer does not keep; the workbook
    // comes only when asked for and the file could be read.
    static ReadVerdict read(const std::string& path, std::unique_ptr<Workbook>* book);

    // The steps of a read that build the model.
    static std::unique_ptr<Workbook> emptyModel();
    // A sheet at the end under `name`, or under the next default name when
    // `name` is not one the layer could write back (then `renamed` is set).
    static Worksheet& appendSheet(Workbook& book, const std::string& name, bool& renamed);
    // Sheets added later are numbered on from the sheets read.
    static void finish(Workbook& book);
};

} // namespace zel::workbook
