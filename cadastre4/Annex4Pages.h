#pragma once
// The annex sections of a schema-04 plan: the five sections of image files, the conclusion, the
// input data, the nodal point schemes and the appendix.

#include "Document4Record.h"

// One section of image files (Survey, Scheme_Geodesic_Plotting, Scheme_Disposition_Parcels,
// Diagram_Parcels_SubParcels, Agreement_Document).
class TAppliedFile4Page : public TPageModel {
public:
    explicit TAppliedFile4Page(QString SectionName) : FSectionName(std::move(SectionName)) {}
    const QString FSectionName;
    TAppliedFileList Files; // grid GridImage

    static QString DiagramMessage() {
        return QStringLiteral("Не указаны данные по чертежу земельных участков и их частей");
    }
    // The file's name as the plan writes it (the state's AppliedFile/@Name), one for the five sections.
    static const TFieldTable& Fields();
    // Nothing for no files; the drawing section asks for one unless a template is saved. Each
    // name is read by its field as listed and as placed beside the plan; a refusal is at the grid.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Every child, whatever its name, from its attribute Name, which the plan must give: one the
    // field refuses (a longer one opens, to be refused at the save) refuses the plan by place.
    void LoadFromXml(TXmlNode Element) override;
};

class TConclusion4Page : public TPageModel {
public:
    // Lines joined by "\n" as the memo holds them; written joined by CR LF.
    QString Text;
    // The memo, as the page declares it: a text of any length whose tabs and line breaks are its own.
    static const TFieldTable& Fields();
    // Nothing for an empty memo; a text its field refuses is refused at the memo.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // The text read by the memo's field; one it refuses refuses the plan.
    void LoadFromXml(TXmlNode Element) override;
};

// Input_Data: documents (TableDoc, through the document dialog) and four grids typed directly.
class TInputData4Page : public TPageModel {
public:
    TInputData4Page();
    TRecordTable Documents; // NAME, SERIES, NUMBER, DATE, XML
    TTextGrid Geodesic;     // Geodesic_Bases / Geodesic_Base
    TTextGrid Survey;       // Means_Survey / Means_Survey
    TTextGrid Realty;       // Realty / OKS
    TTextGrid SubParcels;   // SubParcels / SubParcel

    // The cells of the four grids, as the page declares them ("<grid>:<element>").
    static const TFieldTable& Fields();

    // Always written. Every cell is read by its declared rule: a geodetic point needs both
    // coordinates as decimals of the schema's two places ("." or ","; an empty one is a required
    // value, not checked in a template, then written empty); a text holds no control character
    // and no more characters than the schema's type. A refusal names the cell's caption.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Items of any name; a child an item lacks is empty. Each cell is read by its rule (a text of
    // any length, so that a plan holding a longer one opens to be mended); one it refuses refuses
    // the plan, naming the item and the caption.
    void LoadFromXml(TXmlNode Element) override;
};

class TNodalPointSchemes4Page : public TPageModel {
public:
    TNodalPointSchemes4Page();
    TTextGrid Points;       // GridNodal: Definition
    // The point grid's cell, as the page declares it ("GridNodal:Definition").
    static const TFieldTable& Fields();
    TAppliedFileList Files; // GridImage

    static QString NoPointMessage() { return QStringLiteral("Не указан ни один абрис узловой точки"); }
    static QString NoFileMessage() {
        return QStringLiteral("Не указан ни один приложенный файл с образом");
    }
    // Nothing when both lists are empty; else both are needed (unless a template is saved).
    // One NodalPointScheme per point, each holding an AppliedFile per file, as the state's schema
    // nests them; a template's files without a point go beside the schemes. A designation is read
    // by its cell's rule; an empty one is written absent, as the schema lets it be.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // A point per NodalPointScheme, its designation read by the cell's rule (a longer one opens,
    // to be refused at the save; another it refuses refuses the plan, naming the scheme); the files
    // inside the schemes and beside them (the layout of earlier plans), each name once.
    void LoadFromXml(TXmlNode Element) override;
};

class TAppendix4Page : public TPageModel {
public:
    TAppendix4Page() : Documents(TRecordTable::DocumentFields()) {}
    TRecordTable Documents; // TableDoc

    // Appendix holding the documents directly; nothing for no documents.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Every child, whatever its name, is a document.
    void LoadFromXml(TXmlNode Element) override;
};
