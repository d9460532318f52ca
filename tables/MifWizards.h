#pragma once
// The MIF wizards: MIF files imported into tables of a destination folder, tables (or the
// selection) exported to MIF files in a destination folder.

#include "BatchWizard.h"

class QLineEdit;

class TImportMIFDlg final : public TFolderOutputWizard {
    Q_OBJECT
public:
    explicit TImportMIFDlg(QWidget* Parent = nullptr);
    ~TImportMIFDlg() override;

    // The item action: the table is created as Dest with ".tab".
    void ImportMIFFile(const QString& Source, const QString& Dest);

    QCheckBox* CheckBoxOpenDest;
    QStringList FResultFiles;

protected:
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    void BeforeWork() override;
    void AfterWork() override;
    void ProcessItem(const TBatchItem& Item) override;
};

class TExportMIFDlg final : public TFolderOutputWizard {
    Q_OBJECT
public:
    explicit TExportMIFDlg(QWidget* Parent = nullptr);
    ~TExportMIFDlg() override;

    // The item action: Dest with its extension replaced by ".mif".
    void ExportTableToMIF(const QString& T, const QString& Dest);

protected:
    void BeforeWork() override;
    void ProcessItem(const TBatchItem& Item) override;
};

// Refuses, before anything is written, a MIF file whose table cannot be written whole as it is:
// a Char column wider than a table holds, a text longer than its Char column (counted as it will
// be written, in bytes of the file's character set), or a MID file that is not in the character set the
// MIF file names (a UTF-8 file under a single-byte "Charset"). The refusal names file, line and
// column.
void CheckMifForImport(const QString& MifPath);

// Path with its extension (after the last ".") replaced.
QString WithExtension(const QString& Path, const QString& Extension);
