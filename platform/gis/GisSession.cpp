#include "GisSession.h"

#include "GisCompanion.h"
#include "GisFiles.h"
#include "GisWindows.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

GisSession::GisSession() : FWindows(std::make_unique<GisWindows>(*this)) {
    GisRegisterFunctions(*this);
    GisRegisterDataStatements(*this);
    GisRegisterFileStatements(*this);
    GisRegisterWindowCommands(*this);
    // Set Import On|Off: a program's import begins, or ends whole.
    RegisterStatement(QStringLiteral("Set Import"), [](GisSession& s, GisTokenStream& t) {
        const bool on = t.AcceptKeyword(QStringLiteral("On"));
        if (!on)
            t.ExpectKeyword(QStringLiteral("Off"));
        t.ExpectEnd();
        s.FImporting = on;
        if (!on)
            for (const auto& table : s.FTables)
                table->partialImport = false;
    });
}

GisSession::~GisSession() {
    DropTablesAhead();
    // A table created and never committed still leaves its files, as the GIS leaves them.
    try {
        WriteNewTables();
    } catch (const EGisRefused& e) {
        qWarning("%s", e.what());
    }
    // Views point at base tables: drop them first.
    FSelection.reset();
    for (auto& t : FTables)
        if (t->IsView())
            t.reset();
    FTables.clear();
}

void GisSession::RegisterStatement(const QString& leadingKeywords, StatementHandler handler) {
    // Statements that work on the tables in memory (or write only their own table's files) and so
    // cannot miss a new table's files on disk.
    static const QStringList leaving{QStringLiteral("insert into"),    QStringLiteral("update"),
                                     QStringLiteral("delete from"),    QStringLiteral("delete object from"),
                                     QStringLiteral("select"),         QStringLiteral("fetch"),
                                     QStringLiteral("create index"),   QStringLiteral("create map"),
                                     QStringLiteral("create table"),   QStringLiteral("commit table"),
                                     QStringLiteral("rollback table"), QStringLiteral("set style"),
                                     QStringLiteral("close table"),    QStringLiteral("drop table")};
    const QStringList keywords = leadingKeywords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    FStatements.push_back(
        {keywords, std::move(handler), leaving.contains(keywords.join(QLatin1Char(' ')).toLower())});
    FStatementIndexReady = false;
    ++FStatementGeneration;
}

void GisSession::RegisterFunction(const QString& name, FunctionHandler handler) {
    FFunctions.insert(name.toLower(), std::move(handler));
}

const GisSession::FunctionHandler* GisSession::FindFunction(const QString& name) const {
    const auto it = FFunctions.constFind(name.toLower());
    return it == FFunctions.constEnd() ? nullptr : &it.value();
}

void GisSession::RunStatement(GisTokenStream& tokens) {
    // The leading words are the shape's: its handler was chosen when the shape was first run.
    GisStatementShape* shape = tokens.Shape();
    if (shape && shape->handlerGeneration == FStatementGeneration && shape->handler >= 0) {
        const Statement& s = FStatements[size_t(shape->handler)];
        for (int k = 0; k < s.keywords.size(); ++k)
            tokens.Next();
        if (!s.leavesNewTables)
            WriteNewTables();
        s.handler(*this, tokens);
        tokens.ExpectEnd();
        return;
    }
    if (!FStatementIndexReady) {
        FStatementsByFirst.clear();
        for (int i = 0; i < int(FStatements.size()); ++i)
            FStatementsByFirst[FStatements[i].keywords.isEmpty() ? QString()
                                                                 : FStatements[i].keywords.first().toCaseFolded()]
                .push_back(i);
        FStatementIndexReady = true;
    }
    // The handlers that can match, in registration order: those of the first word and those
    // without keywords.
    std::vector<int> candidates;
    const GisToken& first = tokens.Peek();
    if (first.kind == GisTokenKind::Identifier)
        if (const auto it = FStatementsByFirst.constFind(first.text.toCaseFolded()); it != FStatementsByFirst.constEnd())
            candidates = it.value();
    if (const auto it = FStatementsByFirst.constFind(QString()); it != FStatementsByFirst.constEnd()) {
        candidates.insert(candidates.end(), it->begin(), it->end());
        std::sort(candidates.begin(), candidates.end());
    }
    const Statement* best = nullptr;
    for (const int index : candidates) {
        const Statement& s = FStatements[index];
        if (best && s.keywords.size() <= best->keywords.size())
            continue;
        bool match = true;
        for (int k = 0; k < s.keywords.size() && match; ++k)
            match = tokens.IsKeyword(s.keywords.at(k), k);
        if (match)
            best = &s;
    }
    if (!best) {
        const GisToken& t = tokens.Peek();
        throw EGisRefused(QStringLiteral("Нераспознанная команда: %1.").arg(t.text));
    }
    if (shape) {
        shape->handler = int(best - FStatements.data());
        shape->handlerGeneration = FStatementGeneration;
    }
    for (int k = 0; k < best->keywords.size(); ++k)
        tokens.Next();
    if (!best->leavesNewTables)
        WriteNewTables();
    best->handler(*this, tokens);
    tokens.ExpectEnd();
}

void GisSession::Do(const QString& statement) {
    GisTokenStream tokens(statement, FShapes.Lookup(statement));
    if (tokens.AtEnd())
        return;
    RunStatement(tokens);
}

void GisSession::InsertValues(const QString& table, const QStringList& columns,
                              std::span<const GisGivenValue> values) {
    GisInsertGivenValues(*this, table, columns, values);
}

void GisSession::CommitRun(const std::vector<QString>& statements, size_t& at) {
    GisCommitTablesTogether(*this, statements, at);
}

bool GisSession::StartsStatement(const QString& line) const {
    GisTokenStream tokens(line);
    for (const Statement& s : FStatements) {
        bool match = true;
        for (int k = 0; k < s.keywords.size() && match; ++k)
            match = tokens.IsKeyword(s.keywords.at(k), k);
        if (match)
            return true;
    }
    return false;
}

void GisSession::RunCommand(const QString& statements) {
    // A statement may run over several lines: a line that does not open a statement continues
    // the one before.
    const QStringList lines =
        statements.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    QStringList joined;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        bool starts = true;
        try {
            starts = joined.isEmpty() || StartsStatement(line);
        } catch (const EGisRefused&) {
            // A line that cannot be tokenized alone (a string running on) continues the statement.
            starts = false;
        }
        if (starts)
            joined << line;
        else
            joined.last() += QLatin1Char(' ') + line;
    }
    for (const QString& statement : joined)
        Do(statement);
}

GisValue GisSession::EvalValue(const QString& expression) {
    GisTokenStream tokens(expression, FShapes.Lookup(expression));
    GisExprPtr e = GisParseExpression(tokens);
    tokens.ExpectEnd();
    GisEvalContext context;
    context.session = this;
    return GisEvaluate(*e, context);
}

QString GisSession::Eval(const QString& expression) {
    return EvalValue(expression).ToText();
}

void GisSession::RunMenuCommand(int id) {
    WriteNewTables();
    lastMenuCommand = id;
    for (auto& hook : onMenuCommand)
        hook(id);
}

IMapBasicApplication* GisSession::MBApplication(int position) {
    if (position < 1 || position > int(FPrograms.size()))
        return nullptr;
    return FPrograms.at(position - 1).get();
}

GisCompanionProgram& GisSession::AddProgram(const QString& name) {
    FPrograms.push_back(std::make_unique<GisCompanionProgram>(name));
    return *FPrograms.back();
}

void GisSession::RemoveProgram(GisCompanionProgram* program) {
    std::erase_if(FPrograms, [program](const auto& p) { return p.get() == program; });
}

void GisSession::SetStatusText(const QString& text) {
    if (FCallback)
        FCallback->SetStatusText(text);
    for (auto& hook : onStatusText)
        hook(text);
}

GisTable* GisSession::FindTable(const QString& name) const {
    if (name.compare(QLatin1String("Selection"), Qt::CaseInsensitive) == 0)
        return FSelection.get();
    // Names of open tables differ in more than letter case: the name as written is looked for
    // first, which is quick, and only then without case.
    for (const auto& t : FTables)
        if (QStringView(t->name) == QStringView(name))
            return t.get();
    for (const auto& t : FTables)
        if (t->name.compare(name, Qt::CaseInsensitive) == 0)
            return t.get();
    // The selection's query name stays valid while the selection lasts.
    if (FSelection && !FSelectionQueryName.isEmpty() &&
        name.compare(FSelectionQueryName, Qt::CaseInsensitive) == 0)
        return FSelection.get();
    return nullptr;
}

GisTable* GisSession::RequireTable(const QString& name) const {
    GisTable* t = FindTable(name);
    if (!t)
        throw EGisRefused(QStringLiteral("Таблица %1 не открыта.").arg(name));
    return t;
}

GisTable* GisSession::AddTable(std::unique_ptr<GisTable> table) {
    if (GisTable* old = FindTable(table->name); old && old != FSelection.get()) {
        if (!old->isQuery && !old->IsView())
            throw EGisRefused(QStringLiteral("Таблица %1 уже открыта.").arg(table->name));
        CloseTable(old);
    }
    FTables.push_back(std::move(table));
    FLastTable = FTables.back().get();
    if (!FLastTable->IsView())
        FLastTable->onChanged = [this](GisTable& t) {
            if (FImporting && t.IsEdited())
                t.partialImport = true;
            for (auto& hook : onTableChanged)
                hook(&t);
        };
    for (auto& hook : onTableAdded)
        hook(FLastTable);
    return FLastTable;
}

void GisSession::SetCallback(IStatusCallback* callback) {
    FCallback = callback;
    if (!callback)
        FImporting = false;
}

void GisSession::WriteNewTables(GisTable* only) {
    for (const auto& t : FTables) {
        if (!t->unwritten || (only && t.get() != only))
            continue;
        GisWriteNewTabFile(*t);
        t->unwritten = false;
    }
}

void GisSession::CloseTable(GisTable* table) {
    if (!table)
        return;
    // Closed before its first commit, a new table keeps the files its creation made; unless another
    // program has made a table in its place since, which it would replace.
    if (table->unwritten && !GisTableFilesExist(table->filePath))
        WriteNewTables(table);
    if (table == FSelection.get()) {
        ClearSelection();
        return;
    }
    for (auto& hook : onTableClosing)
        hook(table);
    // Queries over a closing base table go with it.
    if (!table->IsView()) {
        std::vector<GisTable*> dependents;
        for (const auto& t : FTables)
            if (t->IsView() && t->Base() == table)
                dependents.push_back(t.get());
        for (GisTable* d : dependents)
            CloseTable(d);
        if (FSelection && FSelection->Base() == table)
            ClearSelection();
    }
    if (FLastTable == table)
        FLastTable = nullptr;
    std::erase_if(FTables, [table](const auto& t) { return t.get() == table; });
}

QString GisSession::SelectionQueryName() {
    if (FSelection && FSelectionQueryName.isEmpty())
        FSelectionQueryName = NextQueryName();
    return FSelectionQueryName;
}

QString GisSession::NextQueryName() {
    return QStringLiteral("Query%1").arg(++FQueryCounter);
}

void GisSession::SetSelection(GisTable* base, const QVector<int>& baseRowIds) {
    FSelection = GisTable::MakeView(QStringLiteral("Selection"), base->Base(), baseRowIds);
    FSelection->isQuery = true;
    FSelectionQueryName = NextQueryName();
    for (auto& hook : onSelectionChanged)
        hook();
}

void GisSession::ClearSelection() {
    const bool had = FSelection != nullptr;
    FSelection.reset();
    FSelectionQueryName.clear();
    if (had)
        for (auto& hook : onSelectionChanged)
            hook();
}

void GisSession::ReadTableAhead(const QString& path) {
    const QString key = QFileInfo(path).absoluteFilePath();
    if (std::any_of(FAhead.begin(), FAhead.end(), [&](const auto& a) { return a.first == key; }) ||
        std::any_of(FTables.begin(), FTables.end(), [&](const auto& t) {
            return !t->filePath.isEmpty() && QFileInfo(t->filePath).absoluteFilePath() == key;
        }))
        return;
    FAhead.emplace_back(key, std::async(std::launch::async, [key]() -> std::unique_ptr<GisTable> {
                            try {
                                return GisReadTableFileAhead(key);
                            } catch (...) {
                                // The Open Table that reads it again says what is wrong.
                                return nullptr;
                            }
                        }));
}

std::unique_ptr<GisTable> GisSession::TakeTableAhead(const QString& path, const QString& name) {
    const QString key = QFileInfo(path).absoluteFilePath();
    const auto at = std::find_if(FAhead.begin(), FAhead.end(), [&](const auto& a) { return a.first == key; });
    if (at == FAhead.end())
        return nullptr;
    std::unique_ptr<GisTable> table = at->second.get();
    FAhead.erase(at);
    return table && GisHoldTableReadAhead(*table, path, name) ? std::move(table) : nullptr;
}

void GisSession::WaitTablesAhead() {
    for (auto& a : FAhead)
        a.second.wait();
}

void GisSession::DropTablesAhead() {
    WaitTablesAhead();
    FAhead.clear();
}
