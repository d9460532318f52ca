#pragma once
// The neighbours of a specified parcel or unified land use without widgets: the boundary points
// (or parts of the boundary) typed by the user, each with a stable id, and the adjacent parcels
// along each of them. A neighbour belongs to its point through the point's id, never through
// its designation: renaming a point keeps its neighbours, deleting it deletes them. In the plan
// they are RelatedParcels / ParcelNeighbours (Definition, ParcelNeighbour...); each neighbour is
// kept as its finished ParcelNeighbour fragment.
//
//     TNeighbourList List;                       // a page member
//     List.LoadFromXml(ExistParcel);             // last step of the page's load
//     List.SaveToXml(ExistParcel);               // last step of the page's save
//
// The neighbour dialog's state, TNeighbourRecord, writes one row of List.Table():
//
//     Record.OpenForRecord(rmAdd, List, PointId);               // rmEdit: also the neighbour's id
//     Record.Accept();                                          // checks, then writes and posts

#include "Document4Record.h"

struct TNeighbourPoint {
    int Id = 0; // stable while the point lives, never given again
    QString Definition;
};

class TNeighbourList {
public:
    TNeighbourList();

    // The controls a failed check points at and the column captions.
    static inline const QString PointGridName = QStringLiteral("GridDef");
    static inline const QString NeighbourGridName = QStringLiteral("GridRP");
    static constexpr int DefinitionMaxLength = 255;
    static QString DefinitionTitle() { return QStringLiteral("Обозначение характерной точки или части границы"); }
    static QString NumberTitle() { return QStringLiteral("Кадастровый номер смежного земельного участка"); }
    static QString NameRightTitle() { return QStringLiteral("Вид права"); }
    // The designation cell of the points' grid ("GridDef:Definition"), read by its rule at the
    // save and as the plan opens.
    static const TFieldTable& Fields();

    // Neighbour rows: POINT (the point's id), NUMBER and NAMERIGHT (the grid's summary), XML
    // (the ParcelNeighbour fragment as a UTF-8 document).
    static QStringList NeighbourFields();

    const QList<TNeighbourPoint>& Points() const { return FPoints; }
    int PointCount() const { return int(FPoints.size()); }
    // -1 when no point has that id.
    int PointRowOfId(int Id) const;
    // Answers the new point's id.
    int AddPoint(const QString& Definition = {});
    // Changes the designation only; the neighbours stay with the point.
    void RenamePoint(int Id, const QString& Definition);
    // Removes the point with all its neighbours.
    void DeletePoint(int Id);

    // Every neighbour of every point; the dialog appends and edits rows here.
    TRecordTable& Table() { return FTable; }
    const TRecordTable& Table() const { return FTable; }
    // Rows of Table() that belong to the point, in table order.
    QList<int> NeighbourRows(int PointId) const;
    int NeighbourCount(int PointId) const { return int(NeighbourRows(PointId).size()); }
    // By the row id of Table().
    void DeleteNeighbour(int NeighbourId);

    void Clear();

    // Appends RelatedParcels under MainElement with one ParcelNeighbours per point that has
    // neighbours, in point order; nothing when no point has any. A neighbour without a fragment
    // is left out. A designation its field refuses raises EControlException at GridDef.
    void SaveToXml(TXmlNode MainElement) const;
    // Reads RelatedParcels of MainElement (nothing when absent): the neighbours of each child
    // go to the first point with exactly its Definition, a point being added when none has it,
    // so that two ParcelNeighbours of one designation give one point. A designation its field
    // refuses raises GeoCommon::EPointValueError naming the place.
    void LoadFromXml(TXmlNode MainElement);

private:
    QList<TNeighbourPoint> FPoints;
    TRecordTable FTable;
    int FNextPointId = 1;
};

// The state of the neighbour dialog: the adjacent parcel's cadastral number, the kind of right
// and the right holders, read from and written to one ParcelNeighbour fragment.
class TNeighbourRecord : public TRecordDialogState {
public:
    // The fields of the dialog, as it declares them (the owners' cells as "GridOwner:<element>").
    static const TFieldTable& Fields();
    TTextField Number = DeclaredText(Fields(), QStringLiteral("EditNumber"));
    TTextField NameRight = DeclaredText(Fields(), QStringLiteral("EditNameRight"));
    // NameOwner and ContactAddress per right holder, both required in every row, each read by its
    // declared rule.
    TTextGrid Owners{QStringLiteral("GridOwner"),
                     {{QStringLiteral("NameOwner"), QStringLiteral("Правообладатель"), 255},
                      {QStringLiteral("ContactAddress"), QStringLiteral("Контактный адрес правообладателя"), 255}}};

    // The point the neighbour belongs to (written into POINT on OK).
    int FPointId = 0;

    // Empties the dialog and binds it to List and the point; in edit mode NeighbourId is the
    // row id in List.Table() whose fragment is read.
    void OpenForRecord(int Mode, TNeighbourList& List, int PointId, int NeighbourId = 0, bool ATemplateMode = false);

    static QString NoOwnerMessage() { return QStringLiteral("Не указан ни один правообладатель"); }

    QString FragmentName() const override { return QStringLiteral("ParcelNeighbour"); }
    QString AddCaption() const override { return QStringLiteral("Добавление смежного участка"); }
    QString EditCaption() const override { return QStringLiteral("Изменение смежного участка"); }
    void Clear() override;

protected:
    // The cadastral number; with owners the kind of right; a right without owners is refused
    // (also in template mode).
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    // Every owner needs both texts (also in template mode), each of them one its rule takes;
    // raised at GridOwner.
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};
