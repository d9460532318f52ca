// The texts and dates a schema-03 plan gives read by the rules of the fields that show them: a
// text longer than its type or a date that is no xs:date refuses the plan by file and place as
// it opens; a good one is what the file holds after a save, a reopen and a save under another
// name, and what the document leaves absent is saved absent.
#include "PlanOpenTest.h"

#include "cadastre/DocumentPage.h"
#include "cadastre/EngineerPage.h"
#include "cadastre/FormMP.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace PlanTextLoader {

// One text of the fixture: the bytes that hold it, the same with %1 for the value, the field
// that shows it, and the place a refusal names.
struct TPlace {
    const char* Given;
    const char* Pattern;
    const TFieldDecl& Field;
    const char* Where;
};

std::vector<TPlace> Places() {
    const TFieldTable& sender = TDocumentPage::Fields();
    const TFieldTable& engineer = TEngineerPage::Fields();
    return {
        {"FIO=\"Иванов И. И.\"", "FIO=\"%1\"", sender.Field(QStringLiteral("EditSenderFIO")), "Sender"},
        {"Date_Upload=\"2013-07-22\"", "Date_Upload=\"%1\"", sender.Field(QStringLiteral("EditSenderDateUpload")),
         "Sender"},
        {"<Surname>Петров</Surname>", "<Surname>%1</Surname>", engineer.Field(QStringLiteral("EditCFSurname")),
         "Contractor"},
        {"<N_Certificate>77-11-123</N_Certificate>", "<N_Certificate>%1</N_Certificate>",
         engineer.Field(QStringLiteral("EditCFCert")), "Contractor"},
        {"<Contractor Date=\"2013-03-05\">", "<Contractor Date=\"%1\">", engineer.Field(QStringLiteral("EditCFDate")),
         "Contractor"},
    };
}

// What a document gives as a date and is none: the schema's xs:date is "YYYY-MM-DD".
QVector<QString> BadDates() {
    return {QStringLiteral("2013-13-01"), QStringLiteral("2013-02-30"), QStringLiteral("22.07.2013"),
            QStringLiteral("2013-7-22"),  QStringLiteral("abc"),        QStringLiteral("2013-07-22T10:00:00"),
            QStringLiteral("  -  -  ")};
}

QVector<QString> BadValuesOf(const TFieldDecl& Field) {
    if (Field.Rule.Kind == TValueKind::Date)
        return BadDates();
    QVector<QString> bad;
    for (const QString& t : BadTextsOf(Field.Rule))
        // What XML cannot hold stops the parse before any reader; an empty text is none.
        if (!t.trimmed().isEmpty() && !t.contains(QChar(1)))
            bad << t;
    return bad;
}

class PlanTextLoaderTest : public TPlanOpenTest {
protected:
    PlanTextLoaderTest() : TPlanOpenTest("plan03.xml") {}
};

TEST_F(PlanTextLoaderTest, ATextOrDateItsTypeCannotHoldRefusesThePlanByFileAndPlace) {
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    TFormMP form(nullptr);
    for (const TPlace& p : Places()) {
        ASSERT_EQ(FPlan.count(p.Given), 1) << p.Given;
        for (const QString& bad : BadValuesOf(p.Field)) {
            SCOPED_TRACE(std::string(p.Pattern) + " \"" + bad.toStdString() + "\"");
            QByteArray bytes = FPlan;
            bytes.replace(p.Given, QString::fromUtf8(p.Pattern).arg(bad.toHtmlEscaped()).toUtf8());
            const QString message = Open(form, bytes, file);
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromLatin1(p.Where))) << message.toStdString();
            EXPECT_TRUE(message.contains(p.Field.Caption)) << message.toStdString();
        }
    }
}

TEST_F(PlanTextLoaderTest, AGoodTextIsWhatTheFileHoldsAfterSaveReopenAndCopy) {
    const QString width45 = QString(45, QChar(0x0416));
    const struct {
        const char* Given;
        const char* Pattern;
        QString Value;
        QByteArray Held; // as written back
    } kept[] = {
        {"<Surname>Петров</Surname>", "<Surname>%1</Surname>", width45, "<Surname>" + width45.toUtf8() + "</Surname>"},
        {"<N_Certificate>77-11-123</N_Certificate>", "<N_Certificate>%1</N_Certificate>",
         QStringLiteral(" 77\t11 &<\"> "), "<N_Certificate> 77\t11 &amp;&lt;\"&gt; </N_Certificate>"},
        {"FIO=\"Иванов И. И.\"", "FIO=\"%1\"", QStringLiteral("日本 O'Брайен"), "FIO=\"日本 O'Брайен\""},
        {"Date_Upload=\"2013-07-22\"", "Date_Upload=\"%1\"", QStringLiteral("2099-12-31+03:00"),
         "Date_Upload=\"2099-12-31\""},
        {"<Contractor Date=\"2013-03-05\">", "<Contractor Date=\"%1\">", QStringLiteral("1900-01-01Z"),
         "<Contractor Date=\"1900-01-01\">"},
    };
    // An optional text the plan does not give stays absent.
    const QByteArray absentMail = "<E_mail>p@example.org</E_mail>";
    ASSERT_EQ(FPlan.count(absentMail), 1);
    QByteArray bytes = FPlan;
    bytes.replace(absentMail, "");
    for (const auto& k : kept) {
        ASSERT_EQ(bytes.count(k.Given), 1) << k.Given;
        bytes.replace(k.Given, QString::fromUtf8(k.Pattern).arg(k.Value.toHtmlEscaped()).toUtf8());
    }
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    ASSERT_NO_FATAL_FAILURE(SaveReopenAndCopy(bytes, file, copy));
    for (const QString& f : {file, copy}) {
        const QByteArray saved = ReadAll(f);
        for (const auto& k : kept)
            EXPECT_TRUE(saved.contains(k.Held)) << k.Held.toStdString() << "\n" << saved.toStdString();
        EXPECT_FALSE(saved.contains("E_mail")) << saved.toStdString();
    }
}

} // namespace PlanTextLoader
