// Rows given as values one after another to a table that changes between them (closed, made
// again with its columns in another order, a column added): each row goes where the "Insert Into"
// statement puts it at that moment, or is refused as the statement is.

#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace given_rows_table_changes_test {

TEST(GivenRowsTableChanges, EachRowGoesWhereTheStatementPutsItThen) {
    GisSession s;
    const QStringList names = {QStringLiteral("Номер"), QStringLiteral("X")};
    const auto give = [&](const QString& Number, double X) {
        s.InsertValues(QStringLiteral("T"), names, std::vector{GisGivenValue::Of(Number), GisGivenValue::Of(X)});
    };
    const auto refusal = [&](const std::function<void()>& Step) {
        try {
            Step();
        } catch (const EGisRefused& e) {
            return e.Message();
        }
        return QString();
    };
    struct TCase {
        const char* What;
        const char* Change; // a statement between the rows
        const char* Columns; // the table's columns then, by name
    };
    const std::vector<TCase> cases = {
        {"made again, its columns the other way round", "Create Table T (X Float, Номер Char(15))", "X,Номер"},
        {"a column added", "Alter Table T (Add Z Float)", "X,Номер,Z"},
        {"made again, the columns first as before", "Create Table T (Номер Char(15), Z Float, X Float)", "Номер,Z,X"},
    };
    s.Do(QStringLiteral("Create Table T (Номер Char(15), X Float)"));
    give(QStringLiteral("1"), 1.5);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (QByteArray(c.Change).startsWith("Create")) {
            s.Do(QStringLiteral("Close Table T"));
            // Closed: refused in the statement's words.
            const QString given = refusal([&] { give(QStringLiteral("2"), 2.5); });
            const QString stated = refusal([&] { s.Do(QStringLiteral("Insert Into T (Номер, X) Values (\"2\", 2.5)")); });
            EXPECT_FALSE(given.isEmpty());
            EXPECT_EQ(given, stated);
        }
        s.Do(QString::fromUtf8(c.Change));
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        const int before = t->RowCount();
        give(QStringLiteral("7"), 7.25);
        ASSERT_EQ(t->RowCount(), before + 1);
        QStringList columns;
        for (const GisColumn& column : t->Columns())
            columns << column.name;
        ASSERT_EQ(columns.join(QLatin1Char(',')), QString::fromUtf8(c.Columns));
        EXPECT_EQ(t->Value(before + 1, t->ColumnIndex(QStringLiteral("Номер"))).ToText(), QStringLiteral("7"));
        EXPECT_EQ(t->Value(before + 1, t->ColumnIndex(QStringLiteral("X"))).ToText(), QStringLiteral("7.25"));
    }
}

} // namespace given_rows_table_changes_test
