#pragma once
// The generated sections of tests/value-paths.md: the field tables a test program links, written
// as the list shows them, and the check that the file is not behind them
// (TERRAVOX_WRITE_VALUE_PATHS=1 rewrites a section).

#include "core/ValueKinds.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace ValuePathsList {

// A window's field table, with the source that declares it.
struct TDeclared {
    const TFieldTable* Table;
    const char* Source;
};

// Each table under a heading of Level ("###"), a row per field.
inline QString TablesText(const std::vector<TDeclared>& Tables, const QString& Level) {
    QString t;
    for (const TDeclared& d : Tables) {
        t += QStringLiteral("\n%1 `%2` (`%3`)\n\n| control | member | caption | kind |\n|---|---|---|---|\n")
                 .arg(Level, d.Table->Window, QLatin1String(d.Source));
        for (const TFieldDecl& f : d.Table->Fields)
            t += QStringLiteral("| `%1` | `%2` | %3 | %4 |\n").arg(f.Control, f.Member, f.Caption.trimmed(), RuleText(f.Rule));
    }
    return t;
}

inline QString File() {
    return qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/../value-paths.md");
}

// The file's section between Begin and End equals Generated (which holds both), or is rewritten to
// it; a section not yet there goes where InsertAt says in the file's text.
inline void ExpectSectionCurrent(const QString& Begin, const QString& End, const QString& Generated,
                                 const std::function<qsizetype(const QString&)>& InsertAt) {
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << File().toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    const qsizetype b = text.indexOf(Begin), e = text.indexOf(End);
    const QString now = b >= 0 && e > b ? text.mid(b, e + End.size() - b) : QString();
    if (qEnvironmentVariableIntValue("TERRAVOX_WRITE_VALUE_PATHS") == 1) {
        QString written = text;
        if (now.isEmpty()) {
            const qsizetype at = InsertAt(text);
            ASSERT_GE(at, 0);
            written.insert(at, QStringLiteral("\n") + Generated + QStringLiteral("\n"));
        } else {
            written.replace(b, now.size(), Generated);
        }
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(written.toUtf8());
        return;
    }
    EXPECT_EQ(now, Generated) << "tests/value-paths.md is behind the field tables: run with TERRAVOX_WRITE_VALUE_PATHS=1";
}

// Every field of a table is declared once, with a caption its refusal can name.
inline void ExpectEachFieldDeclaredOnce(const std::vector<TDeclared>& Tables) {
    for (const TDeclared& d : Tables) {
        QStringList seen;
        for (const TFieldDecl& f : d.Table->Fields) {
            EXPECT_FALSE(seen.contains(f.Control)) << f.Control.toStdString();
            seen << f.Control;
            EXPECT_FALSE(f.Caption.trimmed().isEmpty()) << f.Control.toStdString();
        }
    }
}

} // namespace ValuePathsList
