#pragma once
// Grid headers of a window whose captions do not fit their columns are test failures.

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>
#include <gtest/gtest.h>

// Checks every grid below Root in Root's window (a dialog the window owns is a window of its own);
// returns how many grids it saw.
inline int ExpectGridCaptionsFit(QWidget* Root) {
    int grids = 0;
    for (QTableWidget* g : Root->findChildren<QTableWidget*>()) {
        if (g->window() != Root->window())
            continue;
        const QFontMetrics metrics(g->horizontalHeader()->font());
        const int count = g->columnCount() - (g->horizontalHeader()->stretchLastSection() ? 1 : 0);
        for (int c = 0; c < count; ++c) {
            const QTableWidgetItem* title = g->horizontalHeaderItem(c);
            if (title && !g->isColumnHidden(c)) {
                EXPECT_GE(g->columnWidth(c), metrics.horizontalAdvance(title->text()))
                    << g->objectName().toStdString() << ": " << title->text().toStdString();
            }
        }
        ++grids;
    }
    return grids;
}
