#pragma once
// The document dialog of a schema-04 plan over TDocument4Record: the kind from the cadastre's
// classifier (one code group), the document's data on "Информация о документе", its image files
// on "Изображения документа".
//
//     TFormAddDocument4& d = FormAddDocument4();
//     d.OpenForRecord(rmAdd, Table, "Document", "5584");   // rmEdit: Table stands on the row
//     d.Execute();                                          // OK wrote and posted the row

#include "Document4Record.h"

#include "cadastre/PartyDialogs.h"

class QTabWidget;
class TImageListBox;

class TFormAddDocument4 : public TFormDocumentRecord<TDocument4Record> {
    Q_OBJECT
public:
    explicit TFormAddDocument4(QWidget* Parent = nullptr);

    QTabWidget* PageControl;
    QLineEdit *EditSerial, *EditNumber, *EditOrgan, *EditOrganCode, *EditRegister, *EditDesc;
    QDateEdit* EditDate;
    TImageListBox* ImageList;

    void OpenForRecord(int Mode, TRecordTable& Table, const QString& ElementName, const QString& Prefix,
                       bool TemplateMode = false);
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

TFormAddDocument4& FormAddDocument4();
