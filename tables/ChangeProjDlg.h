#pragma once
// The change-of-projection wizard: copies of tables in another projection in a destination
// folder (the subfolder tree mirrored), and the projection templates kept in terravox.ini.

#include "BatchWizard.h"

class QLineEdit;
class QTableWidget;
class QToolButton;

inline const QString ProjTemplatesSection = QStringLiteral("ProjTemplates");

// A CoordSys clause as a template or the settings hold it, read before it is offered: its words,
// quoted unit names and every number through the decimal reader. Raises EValueRefused naming
// Place and what is wrong; an empty clause too, unless EmptyAllowed.
QString ReadProjectionClause(const QString& Clause, const QString& Place, bool EmptyAllowed = false);

// Saves the current projection under a name.
class TProjTemplateSaveDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TProjTemplateSaveDlg(QWidget* Parent = nullptr);
    void OKBtnClick();

    QLineEdit* EditProjTemplate;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;
};

// Picks a projection from the templates; a template can be deleted.
class TProjTemplateGetDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TProjTemplateGetDlg(QWidget* Parent = nullptr);
    void FillTemplates();
    void ButtonDeleteClick();
    // The clause of the current row; empty without one.
    QString CurrentClause() const;

    QTableWidget* vleProjTemplate;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;
    QPushButton* ButtonDelete;

private:
    void UpdateOk();
};

class TChangeProjDlg final : public TFolderOutputWizard {
    Q_OBJECT
public:
    explicit TChangeProjDlg(QWidget* Parent = nullptr);
    ~TChangeProjDlg() override;

    void ButtonNewProjClick();
    void ButtonOpenProjClick();
    void ButtonSaveProjClick();
    void EditNewProjChange();
    // The item action.
    void SaveTableAs(const QString& T, const QString& Dest, const QString& Clause);

    QLineEdit* EditNewProj;
    QToolButton* ButtonNewProj;
    QToolButton* ButtonOpenProj;
    QToolButton* ButtonSaveProj;
    QCheckBox* CheckBoxOpenDest;

    // Tests answer the template dialogs here; unset, they are shown modally.
    std::function<int(QDialog&)> ExecDialog;
    // The tables written by the last run.
    QStringList FResultFiles;

protected:
    bool OwnInputsFilled() const override;
    void CheckOwnInputs() override;
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    void OnShowOwn() override;
    void BeforeWork() override;
    void AfterWork() override;
    void ProcessItem(const TBatchItem& Item) override;

private:
    int Exec(QDialog& D) { return ExecDialog ? ExecDialog(D) : D.exec(); }
    QString Destination(const TBatchItem& Item) const;
};
