#pragma once
// The lists of the schema-04 pages and dialogs: a grid with "Добавить", "Изменить" (or
// "Просмотреть") and "Удалить" over the image files, the documents or a text grid of a page's
// state. "Изменить" and "Удалить" are enabled only while the list has rows; "Удалить" asks
// "Удалить запись?".

#include "Document4Record.h"

#include <QWidget>

class QPushButton;
class QTableWidget;

// The user's answer to "Удалить запись?".
bool ConfirmDelete(QWidget* Parent);
// The plan whose folder stored references point into, of the plan window Widget is on; empty for
// a new plan.
QString OpenPlanFileName(const QWidget* Widget);
// The template flag of the plan window Widget is on.
bool OpenPlanTemplateMode(const QWidget* Widget);

// The image files: read-only grid GridImage, "Добавить" (open-file dialog), "Удалить",
// "Просмотреть" (also a double click).
class TImageListBox : public QWidget {
    Q_OBJECT
public:
    TImageListBox(TAppliedFileList& Files, QWidget* Parent);
    QTableWidget* GridImage;
    QPushButton *ButtonAddImage, *ButtonDeleteImage, *ButtonViewImage;
    void ButtonAddImageClick();
    void ButtonDeleteImageClick();
    void ButtonViewImageClick();
    void ShowRows();

private:
    TAppliedFileList& FFiles;
};

// The documents of a page, each edited by the document dialog (element Document, kinds "5584").
class TDocumentListBox : public QWidget {
    Q_OBJECT
public:
    TDocumentListBox(TRecordTable& Table, const QString& Suffix, QWidget* Parent);
    QTableWidget* GridDoc;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;
    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();
    void ShowRows();

private:
    TRecordTable& FTable;
};

// A grid typed directly: "Добавить" appends a row for typing, "Изменить" edits the current
// cell; a cell limits typing to its column's length.
class TTextGridBox : public QWidget {
    Q_OBJECT
public:
    TTextGridBox(TTextGrid& Grid, const QString& Suffix, QWidget* Parent);
    QTableWidget* Grid;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;
    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();
    void ShowRows();

private:
    void CellChanged(int Row, int Column);
    void UpdateButtons();
    TTextGrid& FGrid;
};
