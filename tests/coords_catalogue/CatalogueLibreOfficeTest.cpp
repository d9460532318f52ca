// What an office suite makes of the catalogue's workbook and document: LibreOffice converts them
// headless, and their rows carry the same texts as the text catalogue of the same selection.
// Slow: run as their own CTest test, labelled office.

#include "CatalogueTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

#include <iconv.h>

using namespace CatalogueTest;

namespace {

QString Convert(const QString& Profile, const QString& Format, const QString& Folder, const QString& File) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + Profile,
                                        QStringLiteral("--headless"), QStringLiteral("--convert-to"), Format,
                                        QStringLiteral("--outdir"), Folder, File});
    // The limit is in milliseconds: five minutes for one conversion.
    p.waitForFinished(300000);
    return QString::fromUtf8(p.readAll());
}

QString Utf8File(const QString& Path) {
    QString t = QString::fromUtf8(ReadBytes(Path));
    // A byte order mark left at the start would stick to the first cell or line and spoil
    // comparisons.
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t;
}

// The text file read back with the system's converter, independent of the writer.
QString FromWindows1251(const QByteArray& Bytes) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    // One Windows-1251 byte becomes at most three bytes of UTF-8, as "№" does, so three times the
    // input holds any text.
    QByteArray out(Bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(Bytes.constData());
    size_t inLeft = size_t(Bytes.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft by what it writes, so the subtraction leaves the written length and
    // cuts off the zero filling.
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

// The table rows and area lines of the text catalogue: the three columns of each row, trimmed.
QList<QStringList> TextRows(const QString& Text, QStringList& Areas) {
    QList<QStringList> rows;
    // A tab marks a table row and is tested first. Empty pieces are dropped, so "\t1\t\t 2 \t3"
    // gives the cells 1, 2, 3. Areas is appended to, never cleared, so a caller that reads several
    // catalogues empties it in between.
    for (const QString& line : Text.split(QStringLiteral("\r\n"))) {
        if (line.contains(QLatin1Char('\t'))) {
            QStringList cells;
            for (const QString& c : line.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
                if (!c.trimmed().isEmpty())
                    cells << c.trimmed();
            rows << cells;
        } else if (line.trimmed().startsWith(QStringLiteral("Площадь"))) {
            Areas << line.trimmed();
        }
    }
    return rows;
}

// One printed word with its vertical extent on the page, measured downwards from the page's top,
// so Bottom is the larger number.
struct TPdfWord {
    QString Text;
    double Top = 0, Bottom = 0;
};

// The words of a PDF in reading order, with their boxes as pdftotext gives them.
QList<TPdfWord> PdfWords(const QString& Pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), Pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString Html = QString::fromUtf8(p.readAllStandardOutput());
    // The captures are yMin, yMax and the text, in that order; the horizontal bounds are matched
    // but not kept.
    static const QRegularExpression Word(QStringLiteral(
        "<word xMin=\"[-\\d.]+\" yMin=\"([-\\d.]+)\" xMax=\"[-\\d.]+\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QList<TPdfWord> Words;
    for (auto It = Word.globalMatch(Html); It.hasNext();) {
        const auto M = It.next();
        Words.append({M.captured(3), M.captured(1).toDouble(), M.captured(2).toDouble()});
    }
    return Words;
}

} // namespace

// Writes one selection in three forms and keeps the text form as the expected rows and areas,
// against which the tests hold what soffice makes of the other two.
class LibreOffice : public TCatalogueWorld {
protected:
    void SetUp() override {
        TCatalogueWorld::SetUp();
        // A skip raised in SetUp also keeps the test body from running.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            GTEST_SKIP() << "soffice is not installed";
    }
    // The same catalogue to the text file, the workbook and the document.
    void WriteAll(int AMode) {
        Mode(AMode);
        dialog->rbForEvery->setChecked(true);
        ToFile();
        ASSERT_TRUE(dialog->OKBtnClick());
        dialog->rbExcel->setChecked(true);
        ASSERT_TRUE(dialog->OKBtnClick());
        dialog->rbWord->setChecked(true);
        ASSERT_TRUE(dialog->OKBtnClick());
        // The workbook comes first in opened and the document second; the tests rely on these
        // indices. The list must be empty before the call, or the count is not two.
        ASSERT_EQ(opened.size(), 2);
        rows = TextRows(FromWindows1251(ReadBytes(TextFile())), areas);
        // Without rows the comparisons would pass on nothing, and rows[0] would not exist.
        ASSERT_FALSE(rows.isEmpty());
    }
    QString Converted() const { return folder.filePath(QStringLiteral("converted")); }
    QString Profile() const { return folder.filePath(QStringLiteral("profile")); }
    QList<QStringList> rows;
    QStringList areas;
};

TEST_F(LibreOffice, WorkbookRowsMatchTheTextCatalogue) {
    for (int mode : {int(cmRectangular), int(cmDirection)}) {
        SCOPED_TRACE(mode);
        // WriteAll expects opened to be empty, and the area lines of the previous mode would
        // otherwise stay in areas.
        opened.clear();
        areas.clear();
        WriteAll(mode);
        // In the filter options 44 and 34 are the character codes of the comma and the double
        // quote, which the parsing below relies on, and 76 selects UTF-8.
        const QString log = Convert(Profile(), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                                    Converted(), opened[0]);
        // The converted file keeps the source's name with its last suffix replaced.
        const QString csv = Utf8File(Converted() + QLatin1Char('/') + QFileInfo(opened[0]).completeBaseName() +
                                     QStringLiteral(".csv"));
        ASSERT_FALSE(csv.isEmpty()) << log.toStdString();
        QList<QStringList> cells;
        QStringList sheetAreas;
        for (const QString& line : csv.split(QLatin1Char('\n'))) {
            QStringList f = line.split(QLatin1Char(','));
            for (QString& v : f)
                if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                    v = v.mid(1, v.size() - 2);
            // The table occupies the third to fifth columns; lines with nothing in the third, and
            // the heading line, are not rows.
            if (f.size() < 5 || f[2].isEmpty() || f[2].startsWith(QStringLiteral("№№")))
                continue;
            cells << QStringList{f[2], f[3], f[4]};
        }
        // The area is taken from the fifth field to the line's end, so a comma inside the text
        // survives: ,,,,"Площадь 1,5" gives Площадь 1,5.
        for (const QString& line : csv.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("Площадь")))
                sheetAreas << line.section(QLatin1Char(','), 4).remove(QLatin1Char('"')).trimmed();
        EXPECT_EQ(cells, rows) << csv.toStdString();
        EXPECT_EQ(sheetAreas, areas);
    }
}

TEST_F(LibreOffice, DocumentTablesMatchTheTextCatalogue) {
    WriteAll(cmRectangular);
    const QString log = Convert(Profile(), QStringLiteral("txt:Text (encoded):UTF8"), Converted(), opened[1]);
    const QString text = Utf8File(Converted() + QLatin1Char('/') + QFileInfo(opened[1]).completeBaseName() +
                                  QStringLiteral(".txt"));
    ASSERT_FALSE(text.isEmpty()) << log.toStdString();
    QStringList tokens;
    QStringList docAreas;
    // Cells may come out on separate lines or parted by tabs; both give the same flat list of
    // tokens.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (line.trimmed().startsWith(QStringLiteral("Площадь")))
            docAreas << line.trimmed();
        for (const QString& t : line.split(QLatin1Char('\t')))
            if (!t.trimmed().isEmpty())
                tokens << t.trimmed();
    }
    // Every row's three texts follow one another, rows in the text catalogue's order.
    qsizetype from = 0;
    for (const QStringList& row : rows) {
        bool found = false;
        // The search resumes after the last match: a row found at token 2 moves from to 5, so no
        // token serves two rows and an order change fails. A row not found leaves from in place
        // for the next one.
        for (qsizetype i = from; i + 2 < tokens.size() && !found; ++i)
            if (tokens.mid(i, 3) == row) {
                found = true;
                from = i + 3;
            }
        EXPECT_TRUE(found) << row.join(QLatin1Char(' ')).toStdString() << "\n" << text.toStdString();
    }
    EXPECT_EQ(docAreas, areas);
}

TEST_F(LibreOffice, PrintedWorkbookKeepsHeadingsInTheirRowAndNumbersWhole) {
    // Plane coordinates of a real zone: seven digits before the point.
    const int big = t->InsertRow({GisValue::Integer(17)},
                                 MakeObject(GisObjectType::Region, {{{6025200.12, 2201345.67}, {6025200.12, 2201395.04},
                                                                     {6025260.58, 2201395.04}, {6025260.58, 2201345.67}}}));
    Select({big});
    // Pairs each mode with the kind whose headings its table must show.
    const struct {
        int Mode;
        int Kind;
    } cases[] = {{cmRectangular, ckPoints}, {cmDirection, ckLines}, {cmMeasurement, ckMeasurements}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        opened.clear();
        areas.clear();
        WriteAll(c.Mode);
        const QString log = Convert(Profile(), QStringLiteral("pdf"), Converted(), opened[0]);
        const QList<TPdfWord> words =
            PdfWords(Converted() + QLatin1Char('/') + QFileInfo(opened[0]).completeBaseName() + QStringLiteral(".pdf"));
        ASSERT_FALSE(words.isEmpty()) << log.toStdString();
        // Index i in texts is the same word as index i in words, so a word found by text leads to
        // its box.
        QStringList texts;
        for (const TPdfWord& w : words)
            texts << w.Text;
        // Every number is printed whole, none cut at its column's edge.
        for (const QStringList& row : rows)
            for (qsizetype j = 1; j < row.size(); ++j)
                for (const QString& part : row[j].split(u' ', Qt::SkipEmptyParts))
                    EXPECT_TRUE(texts.contains(part)) << part.toStdString() << "\n" << texts.join(u' ').toStdString();
        // Each heading word is printed, and all of them end above the table's first row.
        double headingBottom = 0;
        for (const QString& heading : CatalogueHeadings(c.Kind))
            for (const QString& part : heading.split(u' ', Qt::SkipEmptyParts)) {
                // A heading is looked up word by word, since it may wrap within its cell; the
                // lowest bottom edge found becomes the limit for the first row.
                const qsizetype i = texts.indexOf(part);
                ASSERT_GE(i, 0) << part.toStdString() << "\n" << texts.join(u' ').toStdString();
                headingBottom = std::max(headingBottom, words[i].Bottom);
            }
        // pdftotext may read a table column by column: the first row is found by its text.
        const qsizetype first = texts.indexOf(rows[0][1].section(u' ', 0, 0));
        ASSERT_GE(first, 0) << rows[0].join(u'|').toStdString();
        // Two units of overlap between the boxes are allowed: with headings ending at 120, the row
        // may start at 118 but not at 117.
        EXPECT_GE(words[first].Top, headingBottom - 2) << rows[0][1].toStdString();
    }
}
