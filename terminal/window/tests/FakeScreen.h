// A small screen for drawing tests: cells set directly, rows scrolled, with
// the cursor and scroll count the drawing reads.
#pragma once

#include "terminal/window/ScreenSource.h"

#include <string>
#include <vector>

using zel::term::DrawCell;
using zel::term::ScreenSource;

class FakeScreen : public ScreenSource {
public:
    FakeScreen(int rows = 25, int columns = 80) { resize(rows, columns); }

    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        // Cells are stored row by row, so (row, column) sits at row * columns + column; each
        // starts as a space with codes 37, 40 and 1.
        cells_.assign(static_cast<size_t>(rows) * columns, DrawCell{' ', 37, 40, 1});
    }
    bool initialised() const override { return true; }
    int rowCount() const override { return rows_; }
    int columnCount() const override { return columns_; }
    DrawCell cellAt(int row, int column) const override {
        // Any position outside the grid reads as a default cell instead of indexing past the
        // vector.
        if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
            return DrawCell{};
        }
        return cells_[static_cast<size_t>(row) * columns_ + column];
    }
    int cursorColumn() const override { return cursorX; }
    int cursorRow() const override { return cursorY; }
    uint64_t scrollCount() const override { return scrolls; }

    void put(int row, int column, DrawCell cell) {
        cells_[static_cast<size_t>(row) * columns_ + column] = cell;
    }
    // Copying stops at the right edge: "abcd" at column 78 of 80 writes only "a" and "b"; each
    // byte replaces attr's ch.
    void text(int row, int column, const std::string& bytes, DrawCell attr = {0, 37, 40, 1}) {
        for (size_t i = 0; i < bytes.size() && column + static_cast<int>(i) < columns_; ++i) {
            attr.ch = static_cast<uint8_t>(bytes[i]);
            put(row, column + static_cast<int>(i), attr);
        }
    }
    void scrollUp(DrawCell blank = {' ', 37, 40, 1}) {
        // Drops the top row and appends a blank one at the bottom, then counts the scroll so
        // drawing code can see that one happened.
        cells_.erase(cells_.begin(), cells_.begin() + columns_);
        cells_.insert(cells_.end(), static_cast<size_t>(columns_), blank);
        ++scrolls;
    }

    int cursorX = 0;
    int cursorY = 0;
    uint64_t scrolls = 0;

private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<DrawCell> cells_;
};
