// The address of a zones file's declarant: every bad value of a part refuses the file by name,
// place and part as the zones window opens it, and nothing of it shows.

#include "AddressCases.h"
#include "../cadastre_zones/ZonesOpenTest.h"

#include <QDir>

namespace AddressZones {

using namespace AddressCases;

class AddressZonesTest : public TZonesOpenTest {
protected:
    // The good file with an address of every part, holding Value at Member, given to its agent.
    QByteArray WithAddress(const QString& Member = {}, const QString& Value = {}) const {
        QByteArray bytes = FGood;
        const qsizetype agent = bytes.indexOf("<Agent");
        const qsizetype at = bytes.indexOf('>', agent) + 1;
        bytes.insert(at, ("<Location>" + PartsXml(Member, Value) + "</Location>").toUtf8());
        return bytes;
    }
};

TEST_F(AddressZonesTest, EveryBadValueOfAPartRefusesTheFileByNamePlaceAndPart) {
    ASSERT_EQ(FGood.count("<Agent"), 1);
    {
        TFormMainZones form;
        ASSERT_EQ(Open(form, WithAddress()), QString());
        EXPECT_EQ(form.Doc().FileName, FFile);
    }
    const QString place = QStringLiteral("Declarant/Agent, Location");
    for (const TFieldDecl& f : AddressFields().Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Member.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
            TFormMainZones form;
            const QString message = Open(form, WithAddress(f.Member, bad));
            EXPECT_NE(form.Doc().FileName, FFile) << "opened";
            ExpectRefusedByPart(message, QDir::toNativeSeparators(FFile), place, f, bad);
        }
}

} // namespace AddressZones
