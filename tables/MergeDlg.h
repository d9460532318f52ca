#pragma once
// The merge wizard: many tables into one new table. Pass 1 checks that they share one
// projection, unites their bounds and, on request, their columns; the result is created; pass 2
// copies the objects (and attributes, and the source's name on request) into it.

#include "BatchWizard.h"

#include <QSet>
#include <QTemporaryDir>

#include <memory>

class QLineEdit;

// One column of the result structure.
struct TColumn {
    QString Name;
    QString TypeName; // "Char", "Decimal", "Integer", "Smallint", "Date", "Logical", "Float"
    int Width = 0;
    int Decimals = 0;
    // The type as Create Table writes it.
    QString TypeClause() const;
};

// The result structure in order of first appearance. Names match ignoring letter case, as the
// GIS's column names do; the first spelling and the first type win.
class TColumnList {
public:
    enum class TAddResult { Added, Widened, LeftOut };
    const TColumn* FindColumn(const QString& Name) const;
    TAddResult Add(const TColumn& Column);
    // "(a Char(20), b Integer, ParentFileName Char(254))"; "(Field1 Integer)" when empty.
    QString BuildColumnClause(bool AddParent) const;
    const QList<TColumn>& Columns() const { return FColumns; }

private:
    QList<TColumn> FColumns;
};

inline const QString ParentColumn = QStringLiteral("ParentFileName");

// Why Target cannot hold, exactly as given, a value of a column of type SourceType whose text (as
// the GIS gives it) is Text; empty when it can. A Char text is judged as it will be written: its
// length in Windows-1251 characters, each of which that code page must have.
QString TargetColumnFault(const TColumn& Target, const QString& SourceType, const QString& Text);

// The type word of a column-type code of the GIS; empty for a code the merge does not carry.
QString MergeTypeWord(int Code);
// The clause with its bounds replaced; a clause without "Bounds" is returned unchanged.
QString SetCoordSysBounds(const QString& Clause, double MinX, double MinY, double MaxX, double MaxY);
// "Bounds (x1, y1) (x2, y2)" of a clause; false when it has none.
bool ReadCoordSysBounds(const QString& Clause, double& X1, double& Y1, double& X2, double& Y2);
// What two clauses must share to merge: the text up to the first letter of "Bounds".
QString ProjectionKey(const QString& Clause);

inline const QString ProjectionDiffers =
    QStringLiteral("Проекция таблицы отличается от проекции первой таблицы. Объединение невозможно.");

struct TFieldTable;
// The merge wizard's own typed field: the result table's file.
const TFieldTable& MergeFields();

class TMergeDlg final : public TBatchWizard {
    Q_OBJECT
public:
    explicit TMergeDlg(QWidget* Parent = nullptr);
    ~TMergeDlg() override;

    // Pass 1 on one open table.
    void CollectTableLayout(const QString& T);
    // Pass 2 on one open table: every value checked against its column of the result, then the
    // rows appended. The result is written to its file only when every table was appended.
    void AppendTableRows(const QString& Source, const QString& Dest, const QString& Parent);
    // Refuses, naming table, column, row and value, the first value of Source that its column of
    // the result cannot hold as given.
    void CheckTableValues(const QString& Source);

    QLineEdit* FilenameEdit;
    QPushButton* FilenameButton;
    QCheckBox* CheckBoxWithSem;
    QCheckBox* CheckBoxAddParent;
    QCheckBox* CheckBoxOpenDest;

    // The result table of the last run.
    QString FDestTable;
    const TColumnList& ColumnList() const { return FColumns; }

protected:
    bool OwnInputsFilled() const override;
    void CheckOwnInputs() override;
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    QStringList ExcludedFiles() const override;
    void AfterWork() override;
    void RunWorker(const QList<TBatchItem>& Items) override;
    void ProcessTable(const QString& Table, const TBatchItem& Item) override;

private:
    static QString ItemKey(const TBatchItem& Item);
    // Refuses a result that is one of the sources or is open; asks before it replaces a file.
    void CheckResultPath(const QList<TBatchItem>& Items, const QString& Path);
    // Writes the staged result to its file and opens it there.
    void WriteResult(const QString& Path);

    int FPass = 1;
    bool FCreated = false;
    QString FClause;
    double FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;
    TColumnList FColumns;
    QSet<QString> FRefused;
    // Where the result is built before it is written whole to its file.
    std::unique_ptr<QTemporaryDir> FStage;
};
