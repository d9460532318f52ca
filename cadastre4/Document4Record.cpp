#include "Document4Record.h"

#include "cadastre/BoundaryPlan.h"
#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"
#include "cadastre/RequiredNotes.h"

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

const TFieldTable& TDocument4Record::Fields() {
    // The state's schema-04 document type gives the widths of the plan's document dialog; the
    // names of the image files are the schema's own field.
    static const TFieldTable Table = [] {
        TFieldTable t = TDocumentRecord::Fields();
        t.Window = QStringLiteral("FormAddDocument4");
        t.Fields << TFieldDecl{QStringLiteral("GridImage:File"), QStringLiteral("Document/AppliedFiles/AppliedFile/@Name"),
                               QStringLiteral("Путь до файла"), DocumentText(500, false), {}};
        return t;
    }();
    return Table;
}

TDocument4Record::TDocument4Record() {
    for (TTextField* f : {&Name, &Serial, &Number, &Organ, &NumberReg, &Register, &Desc, &OrganCode})
        *f = DeclaredText(Fields(), f->Name);
    for (TDateField* f : {&Date, &DateReg, &DateBeg, &DateEnd})
        *f = DeclaredDate(Fields(), f->Name);
}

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

// ---- documents as the plan opens ----

void ReadDocument4Values(TXmlNode Element, const QString& Where) {
    if (!Element)
        return;
    // The kind is chosen from a list, not typed; the schema requires it all the same. A lack opens
    // the plan to be mended (the open lists it, the save refuses it), as elsewhere in the plan.
    const TXmlNode code = Xml::Child(Element, QStringLiteral("Code_Document"));
    const QString codeText = code ? XmlNodeText(code) : QString();
    if (codeText.trimmed().isEmpty())
        TRequiredNotes::Note(Where, QStringLiteral("Вид документа"));
    for (const TFieldDecl& f : TDocument4Record::Fields().Fields) {
        // The member is the path below the document's root; "@Name" is an attribute.
        QStringList steps = f.Member.split(QLatin1Char('/'));
        steps.removeFirst();
        const QString last = steps.takeLast();
        QList<TXmlNode> parents{Element};
        for (const QString& step : steps) {
            QList<TXmlNode> next;
            for (TXmlNode p : parents)
                next << Xml::Children(p, step);
            parents = next;
        }
        for (TXmlNode p : parents) {
            QStringList values;
            if (last.startsWith(QLatin1Char('@'))) {
                if (Xml::HasAttr(p, last.mid(1)))
                    values << Xml::Attr(p, last.mid(1));
            } else {
                for (TXmlNode n : Xml::Children(p, last))
                    values << XmlNodeText(n);
            }
            // Only an absent value is a lack: the schema types each of these texts as xs:string
            // bound by length alone, which an empty or blank text satisfies.
            if (values.isEmpty())
                TRequiredNotes::NoteIfMissing(f, nullptr, Where);
            for (const QString& v : values) {
                if (f.Rule.Kind == TValueKind::Date)
                    ReadDocumentDate(&v, f.Caption, Where);
                else
                    ReadDocumentText(f, &v, Where);
            }
        }
    }
}

std::optional<TDocumentRow> LoadDocument4Row(TXmlNode Element, const QString& Where) {
    ReadDocument4Values(Element, Where);
    return LoadDocumentRow(Element);
}

QList<TDocumentRow> LoadDocuments4Of(TXmlNode Element, const QString& Where) {
    int number = 0;
    for (TXmlNode d : Xml::Children(Xml::Child(Element, QStringLiteral("Documents"))))
        ReadDocument4Values(d, QStringLiteral("%1 %2").arg(Where).arg(++number));
    return LoadDocumentsOf(Element);
}

void LoadDocument4Rows(const QList<TXmlNode>& Elements, TRecordTable& Table, const QString& Where) {
    int number = 0;
    for (TXmlNode e : Elements)
        ReadDocument4Values(e, QStringLiteral("%1 %2").arg(Where).arg(++number));
    LoadDocumentRows(Elements, Table);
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
