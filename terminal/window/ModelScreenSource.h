// The drawing's view of the terminal's screen model: its cells, cursor and
// size, with the scrolls counted from the model's change record.
#pragma once

#include "terminal/ScreenModel.h"
#include "terminal/window/ScreenSource.h"

namespace zel::term {

class ModelScreenSource : public ScreenSource {
public:
    explicit ModelScreenSource(term::ScreenModel& model) : model_(model) {}

    bool initialised() const override { return model_.Initialised(); }
    int rowCount() const override { return model_.LinesPerPage(); }
    int columnCount() const override { return model_.CharsPerLine(); }
    DrawCell cellAt(int row, int column) const override;
    int cursorColumn() const override { return model_.CursorX(); }
    int cursorRow() const override { return model_.CursorY(); }
    uint64_t scrollCount() const override { return scrolls_; }
    void takeChanges() override;
    void spaceEmptyCells(int row1, int column1, int row2, int column2) override;

private:
    term::ScreenModel& model_;
    term::ScreenDamage damage_;
    uint64_t scrolls_ = 0;
};

} // namespace zel::term
