// A MIF import whose .mid breaks off inside a record is refused naming the .mid and its line, and
// leaves no table behind.
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed when f
// goes out of scope, so the bytes are on disk before the import reads them.
void Write(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

TEST(MifDamagedLine, ARecordCutShortIsRefusedByItsLine) {
    const struct {
        const char* Case;
        QByteArray Mid;
        // Line of the .mid counted from 1, the number the message must name.
        int Line;
    } cases[] = {
        {"a field missing on line 2", "1,\"a\"\n2\n3,\"c\"\n", 2},
        {"a field missing on line 3", "1,\"a\"\n2,\"b\"\n3\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A new directory for each case, so a table left by one cannot affect the check in the
        // next.
        QTemporaryDir dir;
        Write(dir.filePath(QStringLiteral("t.mif")),
              "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nColumns 2\n  K Integer\n  V Char(10)\nData\n\n"
              "None\nNone\nNone\n");
        Write(dir.filePath(QStringLiteral("t.mid")), c.Mid);
        GisSession s;
        // Stays empty if the import throws nothing, and the comparison below then fails.
        QString refusal;
        try {
            s.Do(QStringLiteral("Import \"%1\" Type \"MIF\" Into \"%2\"")
                     .arg(dir.filePath(QStringLiteral("t.mif")), dir.filePath(QStringLiteral("new.tab"))));
        } catch (const EGisRefused& e) {
            refusal = e.Message();
        }
        EXPECT_EQ(refusal, QStringLiteral("Файл %1 поврежден: не удается прочитать строку %2.")
                               .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("t.mid"))))
                               .arg(c.Line));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new.tab"))));
        // The session must not keep the table open either, besides leaving no file.
        EXPECT_EQ(s.FindTable(QStringLiteral("new")), nullptr);
    }
}

} // namespace
