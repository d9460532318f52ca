// The import's point rows handed to a GIS that takes values: no INSERT text of them, and the
// points table holds what the statements stored, every number to the bit.
#include "Kpt10Parts.h"
#include "ManyPoints.h"
#include "StatementLog.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

namespace point_row_values_test {

// The statement log of a GIS that also takes rows as values, counted.
class TValueRowsLog final : public IGisApplication, public IGisValueRows {
public:
    explicit TValueRowsLog(GisSession& S) : FLog(S), FS(S) {}
    void Do(const QString& Statement) override { FLog.Do(Statement); }
    QString Eval(const QString& Expression) override { return FLog.Eval(Expression); }
    void RunCommand(const QString& Statements) override { FLog.RunCommand(Statements); }
    void RunMenuCommand(int Id) override { FLog.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* Callback) override { FLog.SetCallback(Callback); }
    int MBApplicationCount() override { return FLog.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int Position) override { return FLog.MBApplication(Position); }
    QString Version() override { return FLog.Version(); }
    void InsertValues(const QString& Table, const QStringList& Columns, std::span<const GisGivenValue> Values) override {
        ++Rows;
        FS.InsertValues(Table, Columns, Values);
    }
    const QStringList& Statements() const { return FLog.Statements; }
    int Rows = 0;

private:
    TStatementLog FLog;
    GisSession& FS;
};

// One import of Doc into a layers folder of its own.
struct TSide {
    explicit TSide(const QString& Root) {
        Options.LayerRoot = Root;
        Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    }
    TCadastreImportOptions Options;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
};

TEST(PointRowValues, TheImportsPointRowsAsValuesStoreWhatItsStatementsStored) {
    // More distinct coordinates than the import keeps the texts and values of at once, so that
    // what it keeps is dropped midway through the ring.
    constexpr int kPoints = 8300;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("many.xml"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ManyPointsDocument(kPoints));
    }
    TSide text(dir.filePath(QStringLiteral("text"))), values(dir.filePath(QStringLiteral("values")));
    TStatementLog textGis(text.session);
    TValueRowsLog valuesGis(values.session);
    TCadastreImporter byText(textGis, text.program), byValues(valuesGis, values.program);
    byText.Options = text.Options;
    byValues.Options = values.Options;
    byText.BeginRun(1);
    byValues.BeginRun(1);
    const TCadastreItemResult a = byText.ImportFile(path), b = byValues.ImportFile(path);
    ASSERT_TRUE(a.Ok) << a.Error.toStdString();
    ASSERT_TRUE(b.Ok) << b.Error.toStdString();

    const QRegularExpression insert(QStringLiteral("^INSERT INTO Точки"));
    EXPECT_EQ(textGis.Statements.filter(insert).size(), kPoints);
    EXPECT_EQ(valuesGis.Statements().filter(insert).size(), 0);
    EXPECT_EQ(valuesGis.Rows, kPoints);

    const QString points = QStringLiteral("Точки_77_01");
    GisTable* ta = text.session.FindTable(points);
    GisTable* tb = values.session.FindTable(points);
    ASSERT_TRUE(ta && tb);
    ASSERT_EQ(ta->RowCount(), kPoints);
    ASSERT_EQ(tb->RowCount(), ta->RowCount());
    for (int row = 1; row <= ta->RowCount(); ++row) {
        for (int c = 0; c < ta->Columns().size(); ++c) {
            const GisValue va = ta->Value(row, c), vb = tb->Value(row, c);
            ASSERT_EQ(int(va.kind), int(vb.kind)) << row << ":" << c;
            if (va.kind == GisValueKind::Float)
                ASSERT_EQ(std::bit_cast<quint64>(va.f), std::bit_cast<quint64>(vb.f)) << row << ":" << c;
            else
                ASSERT_EQ(va.ToText(), vb.ToText()) << row << ":" << c;
        }
        const GisObjectPtr oa = ta->Object(row), ob = tb->Object(row);
        ASSERT_TRUE(oa && ob) << row;
        ASSERT_TRUE(GisSameObject(*oa, *ob)) << row;
    }
    // The quoted numbers came through, and the errors' many forms.
    EXPECT_EQ(ta->Value(11, ta->ColumnIndex(QStringLiteral("Номер"))).ToText(), QStringLiteral("н\"11\""));
    const int mt = ta->ColumnIndex(QStringLiteral("Mt"));
    EXPECT_EQ(ta->Value(1, mt).ToText(), QStringLiteral("0.123456789012346"));
    EXPECT_EQ(ta->Value(2, mt).ToText(), QStringLiteral("0"));
}

} // namespace point_row_values_test
