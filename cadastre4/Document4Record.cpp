#include "Document4Record.h"

#include "cadastre/BoundaryPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// ---- image files ----

int TAppliedFileList::Add(const QString& File, bool Chosen) {
    if (Chosen)
        NoteChosenAppliedFile(File);
    FRows << TAppliedFileRow{FNextId, File, Chosen};
    return FNextId++;
}

void TAppliedFileList::Delete(int Id) {
    FRows.removeIf([Id](const TAppliedFileRow& R) { return R.Id == Id; });
}

void TAppliedFileList::Clear() {
    FRows.clear();
}

void TAppliedFileList::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    for (const TAppliedFileRow& r : FRows) {
        const QString placed = Context.PlaceAppliedFile ? Context.PlaceAppliedFile(r.File) : r.File;
        const TXmlNode f = Xml::AddChild(Parent, QStringLiteral("AppliedFile"));
        Xml::SetAttr(f, QStringLiteral("Name"), placed);
        Xml::SetAttr(f, QStringLiteral("Kind"), QStringLiteral("01"));
        if (placed != r.File)
            Context.AfterWrite << [this, Id = r.Id, placed] {
                for (TAppliedFileRow& row : FRows)
                    if (row.Id == Id) {
                        row.File = placed;
                        row.Chosen = false;
                    }
            };
    }
}

void TAppliedFileList::SaveNames(TXmlNode Parent) const {
    for (const TAppliedFileRow& r : FRows) {
        const TXmlNode f = Xml::AddChild(Parent, QStringLiteral("AppliedFile"));
        Xml::SetAttr(f, QStringLiteral("Name"), r.File);
        Xml::SetAttr(f, QStringLiteral("Kind"), QStringLiteral("01"));
    }
}

void TAppliedFileList::LoadFrom(const QList<TXmlNode>& Elements) {
    for (TXmlNode e : Elements)
        Add(Xml::Attr(e, QStringLiteral("Name")), false);
}

void TAppliedFileList::View(const TAppliedFileRow& Row, const QString& PlanFileName) {
    if (Row.Chosen && QFileInfo(Row.File).isAbsolute()) {
        OpenWithShell(Row.File, QFileInfo(Row.File).absolutePath());
        return;
    }
    if (PlanFileName.isEmpty())
        throw ETerravox(QStringLiteral("Файл \"%1\" не найден: межевой план еще не сохранен.").arg(Row.File));
    OpenWithShell(Row.File, QFileInfo(PlanFileName).absolutePath());
}

// ---- the document ----

TClassifierList TDocument4Record::DocumentKinds(const TClassifierList& All, const QString& Prefix) {
    TClassifierList out;
    const QString group = Prefix + QStringLiteral("00000000");
    for (const TClassifierInfo& i : All)
        if (i.FCode.startsWith(Prefix) && i.FCode != group)
            out << i;
    return out;
}

void TDocument4Record::OpenForRecord(int Mode, TRecordTable& Table, const QString& ElementName,
                                     const QString& Prefix, bool ATemplateMode) {
    FElementName = ElementName;
    FPrefix = Prefix;
    KindList = DocumentKinds(LoadClassifierList(QStringLiteral("GKN\\dAllDocuments.xsd")), Prefix);
    TRecordDialogState::OpenForRecord(Mode, Table, ATemplateMode);
}

void TDocument4Record::Clear() {
    TDocumentRecord::Clear();
    // The first kind is chosen: its name stands in the name edit, as if the user had picked it.
    if (!DocumentCode.isEmpty())
        ChooseKind(DocumentCode);
    Files.Clear();
}

void TDocument4Record::LoadElement(TXmlNode Root) {
    TDocumentRecord::LoadElement(Root);
    const int i = IndexOfCode(KindList, DocumentCode);
    KindHint = i >= 0 ? KindList[i].FName : DocumentCode;
    Files.LoadFrom(Xml::Children(Xml::Child(Root, AppliedFilesElement())));
}

void TDocument4Record::SaveElement(TXmlNode Root) const {
    TDocumentRecord::SaveElement(Root);
    if (!Files.IsEmpty())
        Files.SaveNames(Xml::AddChild(Root, AppliedFilesElement()));
}

// ---- text grids ----

int TTextGrid::Append(QStringList Values) {
    while (Values.size() < Columns.size())
        Values << QString();
    FRows << TRow{FNextId, Values};
    return FNextId++;
}

void TTextGrid::SetValue(int Id, int Column, const QString& Text) {
    const int r = RowOfId(Id);
    if (r >= 0 && Column >= 0 && Column < Columns.size())
        FRows[r].Values[Column] = Text;
}

void TTextGrid::Delete(int Id) {
    FRows.removeIf([Id](const TRow& R) { return R.Id == Id; });
}

int TTextGrid::RowOfId(int Id) const {
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id == Id)
            return i;
    return -1;
}

int TTextGrid::ColumnOf(const QString& Element) const {
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns[i].Element == Element)
            return i;
    return -1;
}

std::optional<QString> DotDecimalText(const QString& Text) {
    QString t = Text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!form.match(t).hasMatch())
        return std::nullopt;
    return t;
}
