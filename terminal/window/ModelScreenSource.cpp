#include "terminal/window/ModelScreenSource.h"

#include <algorithm>

namespace zel::term {

DrawCell ModelScreenSource::cellAt(int row, int column) const {
    if (row < 0 || row >= term::kMaxRows || column < 0 || column >= term::kMaxColumns) {
        return DrawCell{};
    }
    const term::ScreenLine& line = model_.Line(row + 1);
    const term::CellAttr& a = line.attr[column + 1];
    return DrawCell{line.ch[column + 1], a.fore, a.back, a.style};
}

void ModelScreenSource::takeChanges() {
    // Only the scrolls are needed: the drawing compares every cell with
    // what it drew, so the rest of the record is dropped.
    if (model_.TakeDamage(damage_)) {
        scrolls_ += static_cast<uint64_t>(std::max(0, damage_.scrolled));
    }
}

void ModelScreenSource::spaceEmptyCells(int row1, int column1, int row2, int column2) {
    const int lastRow = std::min(row2, term::kMaxRows - 1);
    const int lastColumn = std::min(column2, term::kMaxColumns - 1);
    for (int r = std::max(0, row1); r <= lastRow; ++r) {
        for (int c = std::max(0, column1); c <= lastColumn; ++c) {
            model_.SpaceEmptyCell(c, r);
        }
    }
}

} // namespace zel::term
