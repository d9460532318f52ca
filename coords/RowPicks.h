#pragma once
// A list whose rows fill fields or mark something on the map acts on the row the user picks: every
// click on a row (also on the row already highlighted, which changes no selection) and every key
// that moves the highlight. Changes of the selection made by the program itself run nothing.

#include <QObject>

#include <functional>

class QTreeWidget;

void OnRowPicked(QTreeWidget* AList, std::function<void()> AHandler);
