// The drawing's view of the terminal's screen model: its cells, cursor and
// size, with the scrolls counted from the model's change record.
#pragma once

#include "terminal/ScreenModel.h"
#include "terminal/window/ScreenSource.h"

class ModelScreenSource : public ScreenSource {
public:
    explicit ModelScreenSource(term::ScreenModel& model) : m_model(model) {}

    bool initialised() const override { return m_model.Initialised(); }
    int rowCount() const override { return m_model.LinesPerPage(); }
    int columnCount() const override { return m_model.CharsPerLine(); }
    DrawCell cellAt(int row, int column) const override;
    int cursorColumn() const override { return m_model.CursorX(); }
    int cursorRow() const override { return m_model.CursorY(); }
    uint64_t scrollCount() const override { return m_scrolls; }
    void takeChanges() override;
    void spaceEmptyCells(int row1, int column1, int row2, int column2) override;

private:
    term::ScreenModel& m_model;
    term::ScreenDamage m_damage;
    uint64_t m_scrolls = 0;
};
