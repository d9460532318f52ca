#include "CadastreEnginePlugin.h"

#include "platform/gis/GisExpression.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisLexer.h"
#include "platform/gis/GisSelect.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

namespace {

class TSessionKeyTables final : public ICadastreKeyTables {
public:
    explicit TSessionKeyTables(GisSession& Session) : FSession(Session) {}
    explicit TSessionKeyTables(std::unique_ptr<GisSession> Owned) : FOwned(std::move(Owned)), FSession(*FOwned) {}

    bool HasTable(const QString& Name) override { return FSession.FindTable(Name) != nullptr; }
    void ReadValues(const QString& Path, const QString& Name) override {
        FSession.AddTable(GisReadTableValues(Path, Name));
    }
    void Do(const QString& Statement) override { FSession.Do(Statement); }
    QString Eval(const QString& Expression) override { return FSession.Eval(Expression); }
    int FirstRow(const QString& Table, const QString& Condition) override {
        GisTable* table = FSession.RequireTable(Table);
        // The conditions differ in their literals only: each shape is parsed once, as the
        // engine's statements are.
        GisTokenStream tokens(Condition, FShapes.Lookup(Condition));
        const GisExprPtr where = GisParseExpression(tokens);
        tokens.ExpectEnd();
        const QVector<int> rows = GisMatchRows(FSession, table, where.get());
        return rows.isEmpty() ? 0 : table->BaseRowID(rows.constFirst());
    }
    int RowCount(const QString& Table) override { return FSession.RequireTable(Table)->RowCount(); }

private:
    std::unique_ptr<GisSession> FOwned;
    GisSession& FSession;
    GisShapeCache FShapes;
};

} // namespace

std::unique_ptr<ICadastreKeyTables> TCadastreEnginePlugin::NewTables() {
    return std::make_unique<TSessionKeyTables>(std::make_unique<GisSession>());
}

GisSession* TCadastreEnginePlugin::InProcess(IGisApplication& Gis) {
    return dynamic_cast<GisSession*>(&Gis);
}

std::unique_ptr<ICadastreKeyTables> TCadastreEnginePlugin::TablesOf(GisSession& Session) {
    return std::make_unique<TSessionKeyTables>(Session);
}
