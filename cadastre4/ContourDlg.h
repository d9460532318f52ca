#pragma once
// The dialog "Изменение информации по контуру" of the schema-04 geodata frame: kind, name,
// area, area accuracy and access parcels of one contour. Its rules live in TContourDlgModel so
// that they are tested without a display.

#include "Geodata4Model.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TContourDlgModel {
public:
    // The kinds offered by the frame mode, and whether the list may be changed.
    QVector<Geo04::TContourKind> Kinds;
    bool KindsEnabled = false;
    Geo04::TContourKind Kind = Geo04::ckNew;
    int Mode = 0;

    // The typed fields of the dialog; the name's rule, width and caption follow the kind chosen.
    static const TFieldTable& Fields();
    TTextField Name = DeclaredText(Fields(), QStringLiteral("EditName"));
    TTextField Area = DeclaredText(Fields(), QStringLiteral("EditArea"));
    TTextField AreaInnc = DeclaredText(Fields(), QStringLiteral("EditAreaInnc"));
    TTextField ProvNumbers = DeclaredText(Fields(), QStringLiteral("EditProvNumbers"));

    void Bind(const Geo04::TContour& Contour, int FrameMode);
    // The kind chosen: sets the name's label (its hint) and length.
    void SetKind(Geo04::TContourKind AKind);
    bool AccessShown() const { return Kind == Geo04::ckNew; }
    bool AreaRequired() const { return Mode != 3; }
    // Checks every value in the dialog's order and, when all pass, writes them into Contour.
    // A failed check raises EControlException naming the control; Contour stays as it was.
    void Apply(Geo04::TContour& Contour) const;

private:
    QString FKeptAreaText, FKeptAreaUnit;
};

class TContourDlg : public QDialog {
    Q_OBJECT
public:
    explicit TContourDlg(QWidget* Parent = nullptr);

    QComboBox* ComboBoxType;
    QLabel* LabelName;
    QLineEdit *EditName, *EditArea, *EditAreaInnc, *EditProvNumbers;
    QLabel* LabelProvNumbers;
    QPushButton *OKBtn, *CancelBtn;

    TContourDlgModel& Model() { return FModel; }
    // Prepares the dialog for one contour of a frame in that mode; the caller shows it modally.
    void BindContour(Geo04::TContour& Contour, int Mode);
    void ComboBoxTypeChange();
    // Closes with OK when every check passes; otherwise shows the balloon and stays.
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void ShowModel();
    TContourDlgModel FModel;
    Geo04::TContour* FContour = nullptr;
};
