#pragma once
// The parts of an address as a document holds them, built from the address's declared fields:
// every part with a good value, one of them replaced; and the check of a refusal the opening of a
// document gave for one of them.

#include "cadastre/Address.h"
#include "core/ValueKinds.h"

#include <QString>

#include <gtest/gtest.h>

namespace AddressCases {

// A value the part takes: of its width where the width is the point, a word otherwise.
inline QString GoodValue(const TFieldDecl& Field) {
    switch (Field.Rule.Width) {
    case 2:
        return QStringLiteral("50");
    case 6:
        return QStringLiteral("141600");
    case 11:
        return QStringLiteral("46421000000");
    case 20:
        return QStringLiteral("5000000000000");
    case 0:
        return QStringLiteral("г");
    default:
        return QStringLiteral("Клин");
    }
}

// The children of an address element with every declared part, the part of Member holding Value.
inline QString PartsXml(const QString& Member = {}, const QString& Value = {}) {
    QString xml, open;
    const auto close = [&] {
        if (!open.isEmpty())
            xml += QStringLiteral("/>");
        open.clear();
    };
    for (const TFieldDecl& f : AddressFields().Fields) {
        const QString v = (f.Member == Member ? Value : GoodValue(f)).toHtmlEscaped();
        const QString element = f.Member.section(QLatin1Char('/'), 0, 0);
        const QString attr = f.Member.section(QStringLiteral("/@"), 1);
        if (attr.isEmpty()) {
            close();
            xml += QStringLiteral("<%1>%2</%1>").arg(element, v);
            continue;
        }
        if (open != element) {
            close();
            xml += QLatin1Char('<') + element;
            open = element;
        }
        xml += QStringLiteral(" %1=\"%2\"").arg(attr, v);
    }
    close();
    return xml;
}

// Whether an XML document can hold Text at all: a control character stops the parse first.
inline bool XmlCanHold(const QString& Text) {
    for (const QChar c : Text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    return true;
}

// The message of an open that refused a bad part: the file, the place and (when the document could
// be read at all) the part's caption.
inline void ExpectRefusedByPart(const QString& Message, const QString& File, const QString& Place,
                                const TFieldDecl& Field, const QString& Bad) {
    ASSERT_FALSE(Message.isEmpty()) << "opened";
    EXPECT_TRUE(Message.contains(File)) << Message.toStdString();
    if (XmlCanHold(Bad)) {
        EXPECT_TRUE(Message.contains(Place)) << Message.toStdString();
        EXPECT_TRUE(Message.contains(QStringLiteral("«%1»").arg(Field.Caption))) << Message.toStdString();
    }
}

} // namespace AddressCases
