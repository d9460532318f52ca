// A zones file whose declarant or base document lacks a value its dialog requires opens in the
// zones window, to be mended, and the open lists each lack by place and caption.

#include "../cadastre_zones/ZonesOpenTest.h"

#include <QDir>

namespace PartyRequiredZones {

QString Lack(const QString& Place, const QString& Caption) {
    return QStringLiteral("%1: Не указано значение обязательного поля \"%2\"").arg(Place, Caption);
}

using PartyRequiredZonesTest = TZonesOpenTest;

TEST_F(PartyRequiredZonesTest, EachLackIsListedByPlaceAndCaptionAndTheFileOpens) {
    const struct {
        const char* From;
        const char* To;
        const char* Place;
        const char* Caption;
    } cases[] = {
        {"<Surname>Петров</Surname>", "", "Declarant, заявитель 2 по порядку", "Фамилия"},
        {"<Name>Администрация района</Name>", "<Name/>", "Declarant, заявитель 1 по порядку", "Наименование"},
        {"<Number>12</Number>", "", "зона №Ж-1, документ-основание 1 по порядку", "Номер"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From);
        QByteArray bytes = FGood;
        ASSERT_EQ(bytes.count(c.From), 1);
        bytes.replace(c.From, c.To);
        TFormMainZones form;
        const QString message = Open(form, bytes);
        EXPECT_EQ(form.Doc().FileName, FFile) << message.toStdString();
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FFile))) << message.toStdString();
        EXPECT_TRUE(message.contains(Lack(QString::fromUtf8(c.Place), QString::fromUtf8(c.Caption))))
            << message.toStdString();
        EXPECT_EQ(message.count(QStringLiteral("Не указано значение")), 1) << message.toStdString();
    }
    // With every value given, not a word.
    TFormMainZones form;
    EXPECT_EQ(Open(form, FGood), QString());
    EXPECT_EQ(form.Doc().FileName, FFile);
}

} // namespace PartyRequiredZones
