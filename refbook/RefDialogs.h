#pragma once
// The modal dialogs of the reference book: a column entry, a layer entry, the choice of the
// reference table and the map-creation dialog.

#include "RefUtilities.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QListWidget;
class QPushButton;
class QLabel;

// A column entry: column, value and type. "OK" writes the record (inserting it first in add mode).
class TrfmAddObject : public QDialog {
    Q_OBJECT
public:
    explicit TrfmAddObject(QWidget* Parent = nullptr);

    bool FEditMode = false;
    TRefObject* FRefObject = nullptr;
    QString FLayerTable;

    QComboBox* cbName;
    QLineEdit* edValue;
    QComboBox* cbType;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;

    // Fills the controls from the record and the layer table, as showing does.
    void Prepare();
    void cbNameChange();
    // False (the dialog stays open) on an error, which has been shown.
    bool ButtonOKClick();

protected:
    void showEvent(QShowEvent* Event) override;
};

// A layer entry: the name of a GIS table.
class TrfmAddLayer : public QDialog {
    Q_OBJECT
public:
    explicit TrfmAddLayer(QWidget* Parent = nullptr);

    bool FEditMode = false;
    TRefObject* FRefObject = nullptr;
    // The reference table, left out of the list.
    QString FReferenceTable;

    QComboBox* cbName;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;

    void Prepare();
    bool ButtonOKClick();

protected:
    void showEvent(QShowEvent* Event) override;
};

// "Выбор таблицы со справочными данными".
class TrfmSelectReference : public QDialog {
    Q_OBJECT
public:
    explicit TrfmSelectReference(QWidget* Parent = nullptr);

    QRadioButton* rbCreate;
    QRadioButton* rbOpen;
    QRadioButton* rbSelect;
    QListWidget* lbTables;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // Fills the list with the open user tables.
    void Prepare();
    void RadioClick();
};

// "Создание карты".
class TrfmChooseLayers : public QDialog {
    Q_OBJECT
public:
    explicit TrfmChooseLayers(QWidget* Parent = nullptr);

    double FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;
    QVector<TChosenLayer> FLayers;

    QListWidget* clbLayers;
    QLineEdit* deFolder;
    QPushButton* ButtonFolder;
    QLineEdit* edMinX;
    QLineEdit* edMinY;
    QLineEdit* edMaxX;
    QLineEdit* edMaxY;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // The folder browser; tests replace it. Returns the chosen folder or empty.
    std::function<QString(QWidget* Parent, const QString& Start)> BrowseFolder;

    // The layer entries offered, all checked; the bounds into the edits.
    void Prepare(const QVector<TChosenLayer>& Layers);
    // False (the dialog stays open) on an error, which has been shown.
    bool ButtonOKClick();
    QString Folder() const;
    TMapBounds Bounds() const { return {FMinX, FMinY, FMaxX, FMaxY}; }
};

// The messages of the dialogs.
namespace RefText {
inline const QString NoColumnName = QStringLiteral("Введите наименование колонки в MapInfo!");
inline const QString NoColumnType = QStringLiteral("Введите тип колонки в MapInfo!");
inline const QString NoLayerName = QStringLiteral("Введите наименование слоя в MapInfo!");
inline const QString BadBounds =
    QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод.");
inline const QString NoFolder = QStringLiteral("Укажите каталог для создания карты!");
} // namespace RefText
