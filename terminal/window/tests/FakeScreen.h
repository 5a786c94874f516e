// A small screen for drawing tests: cells set directly, rows scrolled, with
// the cursor and scroll count the drawing reads.
#pragma once

#include "terminal/window/ScreenSource.h"

#include <string>
#include <vector>

class FakeScreen : public ScreenSource {
public:
    FakeScreen(int rows = 25, int columns = 80) { resize(rows, columns); }

    void resize(int rows, int columns) {
        m_rows = rows;
        m_columns = columns;
        m_cells.assign(static_cast<size_t>(rows) * columns, DrawCell{' ', 37, 40, 1});
    }
    bool initialised() const override { return true; }
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_columns; }
    DrawCell cellAt(int row, int column) const override {
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
            return DrawCell{};
        }
        return m_cells[static_cast<size_t>(row) * m_columns + column];
    }
    int cursorColumn() const override { return cursorX; }
    int cursorRow() const override { return cursorY; }
    uint64_t scrollCount() const override { return scrolls; }

    void put(int row, int column, DrawCell cell) {
        m_cells[static_cast<size_t>(row) * m_columns + column] = cell;
    }
    void text(int row, int column, const std::string& bytes, DrawCell attr = {0, 37, 40, 1}) {
        for (size_t i = 0; i < bytes.size() && column + static_cast<int>(i) < m_columns; ++i) {
            attr.ch = static_cast<uint8_t>(bytes[i]);
            put(row, column + static_cast<int>(i), attr);
        }
    }
    void scrollUp(DrawCell blank = {' ', 37, 40, 1}) {
        m_cells.erase(m_cells.begin(), m_cells.begin() + m_columns);
        m_cells.insert(m_cells.end(), static_cast<size_t>(m_columns), blank);
        ++scrolls;
    }

    int cursorX = 0;
    int cursorY = 0;
    uint64_t scrolls = 0;

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<DrawCell> m_cells;
};
