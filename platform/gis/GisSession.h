#pragma once
// The embedded GIS session: open tables, the selection, windows and companion programs, and the
// macro-language statements and expressions that reach it through IGisApplication.

#include "GisDeferred.h"
#include "GisExpression.h"
#include "GisInterfaces.h"
#include "GisNodeArrays.h"
#include "GisTable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class GisWindows;
class GisCompanionProgram;

class GisSession : public IGisApplication, public IGisCommitRun, public IGisValueRows, public IGisReadAhead {
public:
    GisSession();
    ~GisSession() override;
    GisSession(const GisSession&) = delete;
    GisSession& operator=(const GisSession&) = delete;

    // IGisApplication
    void Do(const QString& statement) override;
    QString Eval(const QString& expression) override;
    void RunCommand(const QString& statements) override;
    void RunMenuCommand(int id) override;
    // A program that lets go of the GIS (or leaves the bus) ends whatever import it began: its
    // tables stay named as holding a part of it.
    void SetCallback(IStatusCallback* callback) override;
    int MBApplicationCount() override { return int(FPrograms.size()); }
    IMapBasicApplication* MBApplication(int position) override;
    QString Version() override { return QStringLiteral("950"); }
    // IGisCommitRun: see GisCommitTablesTogether.
    void CommitRun(const std::vector<QString>& statements, size_t& at) override;
    // IGisValueRows: see GisInsertGivenValues.
    void InsertValues(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values) override;

    // Evaluates without turning the result into text.
    GisValue EvalValue(const QString& expression);

    // Statements and expressions whose shape was parsed before, and those parsed anew.
    struct ShapeStats {
        qint64 hits = 0, misses = 0;
    };
    ShapeStats Shapes() const { return {FShapes.hits, FShapes.misses}; }

    // Statements: a handler is found by the longest run of leading keywords; it gets the stream
    // positioned after them and must consume the whole statement.
    using StatementHandler = std::function<void(GisSession&, GisTokenStream&)>;
    void RegisterStatement(const QString& leadingKeywords, StatementHandler handler);
    // Functions by name (case-insensitive); a handler gets unevaluated arguments.
    using FunctionHandler = std::function<GisValue(GisEvalContext&, const QVector<GisExprPtr>&)>;
    void RegisterFunction(const QString& name, FunctionHandler handler);
    const FunctionHandler* FindFunction(const QString& name) const;
    // "Any(Select …)": the values of the subquery's first column. Set by the select engine.
    std::function<QVector<GisValue>(GisSession&, const QString& selectText)> subqueryRunner;

    // Open tables, in opening order ("Selection" is not among them).
    const std::vector<std::unique_ptr<GisTable>>& Tables() const { return FTables; }
    // Case-insensitive; "Selection" gives the selection's view (null when nothing is selected).
    GisTable* FindTable(const QString& name) const;
    // Like FindTable, but refuses with "Таблица X не открыта." when there is none.
    GisTable* RequireTable(const QString& name) const;
    // Adds a table; an open table of the same name is replaced the way the GIS replaces a query
    // (queries) or refused (base tables). Returns the table.
    GisTable* AddTable(std::unique_ptr<GisTable> table);
    // Closes a table and every query that views it; the selection goes when it views it.
    void CloseTable(GisTable* table);
    // IGisReadAhead: what no Open Table took goes with DropTablesAhead or the session.
    void ReadTableAhead(const QString& path) override;
    void DropTablesAhead() override;
    // The table of that file read ahead, held open under name; null where none was read or its
    // files changed since (then read anew).
    std::unique_ptr<GisTable> TakeTableAhead(const QString& path, const QString& name);
    // Waits until the tables asked for are read (for one who changes their files next).
    void WaitTablesAhead();
    // Writes the files of tables created but not yet written (GisTable::unwritten; all of them, or
    // only the one given), empty, as their creation left them. Statements that cannot look for a
    // table's files on disk leave them to the table's first commit; any other statement, a menu
    // command, closing the table or the session's end writes them first.
    void WriteNewTables(GisTable* only = nullptr);
    // The table TableInfo(0, …) names: the last one opened or created.
    GisTable* LastTable() const { return FLastTable; }
    void SetLastTable(GisTable* table) { FLastTable = table; }

    // The selection: a view named "Selection" of rows of one base table, and the name of the
    // query table the GIS made for it ("Query1", "Query2", …).
    GisTable* Selection() const { return FSelection.get(); }
    // A selection whose query was closed gets a new name when asked, as the GIS names it again.
    QString SelectionQueryName();
    void SetSelection(GisTable* base, const QVector<int>& baseRowIds);
    void ClearSelection();
    // "Close Table SelectionInfo(2)": the query name goes, the selection stays.
    void ForgetSelectionQueryName() { FSelectionQueryName.clear(); }
    QString NextQueryName();

    // Hooks, in registration order.
    std::vector<std::function<void()>> onSelectionChanged;
    std::vector<std::function<void(GisTable*)>> onTableClosing;
    std::vector<std::function<void(int)>> onMenuCommand;
    // After a table was added, after a table's rows or edited state changed, after a status-bar
    // text went to the program.
    std::vector<std::function<void(GisTable*)>> onTableAdded;
    std::vector<std::function<void(GisTable*)>> onTableChanged;
    std::vector<std::function<void(const QString&)>> onStatusText;
    // "Run Application \"path\"": starts the named program; refused while unset.
    std::function<void(const QString& path)> onRunApplication;
    // ChooseProjection$: the projection dialog, opened on the clause offered; returns the chosen
    // CoordSys clause, empty when the user cancels. Unset: the clause offered comes back.
    std::function<QString(const QString& clause)> onChooseProjection;

    // Current styles ("Set Style", CurrentPen() …).
    GisPen currentPen;
    GisBrush currentBrush;
    GisSymbol currentSymbol;
    GisFont currentFont;
    // currentSymbol as objects hold it: the points made one after another with it share one.
    const GisSharedStyle<GisSymbol>& SharedCurrentSymbol() const {
        if (!(FSharedSymbol == currentSymbol))
            FSharedSymbol = currentSymbol;
        return FSharedSymbol;
    }

    // Session switches that only need storing.
    QHash<QString, QString> switches; // lower-case key ("progressbars", "event processing", …) -> value
    int lastMenuCommand = 0;

    GisWindows& Windows() { return *FWindows; }

    // Companion programs.
    GisCompanionProgram& AddProgram(const QString& name);
    void RemoveProgram(GisCompanionProgram* program);

    IStatusCallback* Callback() const { return FCallback; }

    // "Set Import On": an import begins; every table changed until "Set Import Off" (the import
    // ended whole) is marked as holding a part of it (GisTable::partialImport), so that the
    // session's exit question can name a cut-off import instead of saving it as if whole.
    bool Importing() const { return FImporting; }
    void SetStatusText(const QString& text);

private:
    void RunStatement(GisTokenStream& tokens);
    bool StartsStatement(const QString& line) const;

    struct Statement {
        QStringList keywords;
        StatementHandler handler;
        bool leavesNewTables = false; // cannot look for a table's files: see WriteNewTables
    };
    std::vector<Statement> FStatements;
    // Statement positions by their case-folded first keyword (those without a keyword under ""),
    // made on first use after a registration, so a statement is matched against a few handlers.
    QHash<QString, std::vector<int>> FStatementsByFirst;
    bool FStatementIndexReady = false;
    int FStatementGeneration = 0; // counts registrations, so a shape's handler is chosen again
    GisShapeCache FShapes;
    QHash<QString, FunctionHandler> FFunctions;
    std::vector<std::unique_ptr<GisTable>> FTables;
    GisTable* FLastTable = nullptr;
    std::unique_ptr<GisTable> FSelection;
    QString FSelectionQueryName;
    int FQueryCounter = 0;
    std::unique_ptr<GisWindows> FWindows;
    std::vector<std::unique_ptr<GisCompanionProgram>> FPrograms;
    IStatusCallback* FCallback = nullptr;
    bool FImporting = false;
    mutable GisSharedStyle<GisSymbol> FSharedSymbol;
    // By the absolute path of the .tab; dropped before the tables.
    std::vector<std::pair<QString, std::future<std::unique_ptr<GisTable>>>> FAhead;
};

// Each part of the engine adds its statements and functions to a new session.
void GisRegisterFunctions(GisSession& session);      // expressions: TableInfo, ColumnInfo, …
void GisRegisterDataStatements(GisSession& session); // Select, Insert, Update, Delete, Fetch, …
void GisRegisterFileStatements(GisSession& session);
// A row of values as "Insert Into table (columns) Values (…)" stores literals of them, with no text
// read: a number goes in as a Float of that very double.
void GisInsertGivenValues(GisSession& session, const QString& table, const QStringList& columns,
                          std::span<const GisGivenValue> values); // Open, Create, Commit, Pack, Import, …
void GisRegisterWindowCommands(GisSession& session); // Map From, Set Map, WindowInfo, …
// A run of statements that begin "Commit Table" (IGisCommitRun): the plain commits of different
// tables among them are committed together, on several threads; the rest one by one.
void GisCommitTablesTogether(GisSession& session, const std::vector<QString>& statements, size_t& at);
