// What reading a workbook definition costs. Nothing is asserted.
//
// 1. A definition of cell lines (three cells and one formula a line) read
//    into a workbook, in lines per second.
// 2. A fixed-width merge block of the same number of records (three
//    columns), in records per second.
// 3. The same merge block (region, product, year, sales, quantity) with a
//    pivot table over it: two row fields, a column field and two data
//    fields placed one by one, each placement laying the table out again.
//    Printed as a ratio to 2 (the data alone), and saved with its parts.
// Each is then saved as .xlsx, and the save timed apart.
//
// Usage: definition_bench [lines]  (default 100000)
#include "spreadsheet/WorkbookDefinition.h"
#include "testsupport/TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double measure(const char* what, const std::string& path, const std::string& out, long lines) {
    auto map = [](const std::string& h) { return zel::HostPathMapper::Result{false, {}, h}; };
    const auto t0 = Clock::now();
    zel::sheet::BuiltWorkbook built = zel::sheet::BuildWorkbookFromDefinition(path, map);
    const auto t1 = Clock::now();
    if (!built.book) {
        std::printf("%s: no workbook\n", what);
        return 0;
    }
    zel::workbook::SaveResult saved = built.book->saveAs(out);
    const auto t2 = Clock::now();
    std::printf("%s: %ld lines read in %.3f s (%.0f lines/s), saved in %.3f s%s\n", what, lines,
                seconds(t0, t1), lines / seconds(t0, t1), seconds(t1, t2),
                saved.ok ? "" : " (save failed)");
    return seconds(t0, t1);
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    zeltest::TempFolder folder("definition-bench");
    {
        std::ofstream f(folder.file("cells.xml"), std::ios::binary);
        f << "<excel>\r\n<workbook>\r\n<sheet Name=Data>\r\n";
        for (long i = 1; i <= lines; ++i)
            f << "<cell Name=A" << i << ">Item " << i << "</cell><cell Name=B" << i << ">" << i
              << "</cell><cell Name=C" << i << ">" << i * 3 << ".25</cell><cell Name=D" << i
              << " Formula=\"=B" << i << "*C" << i << "\"></cell>\r\n";
    }
    {
        std::ofstream f(folder.file("fixed.xml"), std::ios::binary);
        f << "<excel>\r\n<workbook>\r\n<sheet Name=Data>\r\n<mergedata StartCell=A1>\r\n"
             "type:fixed\r\nwidth:10,8,12\r\n";
        char line[64];
        for (long i = 1; i <= lines; ++i) {
            std::snprintf(line, sizeof line, "x %-10s %8ld %12.2f\r\n", "Item", i, i * 1.5);
            f << line;
        }
        f << "</mergedata>\r\n";
    }
    for (const bool pivot : {false, true}) {
        std::ofstream f(folder.file(pivot ? "pivot.xml" : "plain.xml"), std::ios::binary);
        f << "<excel>\r\n<workbook>\r\n<sheet Name=Data>\r\n<mergedata StartCell=A1>\r\n"
             "type:tab\r\nRegion\tProduct\tYear\tSales\tQty\r\n";
        for (long i = 1; i < lines; ++i)
            f << "R" << i % 20 << "\tP" << i % 53 << "\t" << 2000 + i % 5 << "\t" << i % 997
              << ".5\t" << i % 7 << "\r\n";
        f << "</mergedata>\r\n";
        if (pivot)
            f << "<pivottable Name=P Sheet=Data Range=A1:E" << lines << ">\r\n"
              << "<pivotfield Type=row>Region</pivotfield><pivotfield Type=row>Product</pivotfield>"
                 "<pivotfield Type=column>Year</pivotfield><pivotfield>Sales</pivotfield>"
                 "<pivotfield>Qty</pivotfield>\r\n";
    }
    measure("cells", folder.file("cells.xml"), folder.file("cells.xlsx"), lines);
    measure("fixed", folder.file("fixed.xml"), folder.file("fixed.xlsx"), lines);
    const double plain =
        measure("data block", folder.file("plain.xml"), folder.file("plain.xlsx"), lines);
    const double pivot = measure("data block + pivot table", folder.file("pivot.xml"),
                                 folder.file("pivot.xlsx"), lines);
    if (plain > 0)
        std::printf("pivot table: %.2f x the time of reading its data\n", pivot / plain);
    return 0;
}
