// Every character a plan's text may carry, at the edges of what XML holds: each one kept reads
// back as given, each one refused is named by its place and code, in an element and an attribute.
#include "cadastre/XmlDom.h"

#include <gtest/gtest.h>

namespace {

// Each case runs twice, as element text and as an attribute. A text that is written goes out to
// bytes, is parsed again and compared; a refused one must throw EXmlText with the right place,
// value and code.
TEST(XmlTextEdges, EachCharacterIsWrittenAndReadBackOrRefusedByItsCode) {
    // Positions count from 1: in "ab" followed by U+001F the refused character is at 3. With two
    // halves the wrong way round the first is the one named, U+DE00 at 1. Lone halves are built
    // from QChar, since a string literal cannot spell them.
    const struct {
        const char* Case;
        QString Text;
        const char* Refused; // null: written; else the code and place named
    } cases[] = {
        {"tab and line feed", QStringLiteral("a\tb\nc"), nullptr},
        {"the last below the surrogates", QStringLiteral("a") + QChar(0xD7FF), nullptr},
        {"the first above them", QStringLiteral("a") + QChar(0xE000), nullptr},
        {"the last character of the plane", QStringLiteral("a") + QChar(0xFFFD), nullptr},
        {"a pair beyond the plane", QStringLiteral("зона 𝔸"), nullptr},
        {"a pair at the very end of the pairs", QString::fromUcs4(U"\U0010FFFF"), nullptr},
        {"the first control character", QString(QChar(0x1)), "U+0001 (позиция 1)"},
        {"unit separator", QStringLiteral("ab") + QChar(0x1F), "U+001F (позиция 3)"},
        {"not a character U+FFFE", QStringLiteral("a") + QChar(0xFFFE), "U+FFFE (позиция 2)"},
        {"not a character U+FFFF", QStringLiteral("a") + QChar(0xFFFF), "U+FFFF (позиция 2)"},
        {"a high half alone at the end", QStringLiteral("a") + QChar(0xD83D), "U+D83D (позиция 2)"},
        {"a high half before a letter", QString(QChar(0xD83D)) + QStringLiteral("a"), "U+D83D (позиция 1)"},
        {"a low half alone", QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b"), "U+DE00 (позиция 2)"},
        {"the halves the wrong way round", QString(QChar(0xDE00)) + QChar(0xD83D), "U+DE00 (позиция 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        for (const bool attribute : {false, true}) {
            SCOPED_TRACE(attribute ? "attribute" : "element");
            // A new document for each pass, so a refused write leaves nothing behind for the next
            // one.
            TXmlDocument doc(QStringLiteral("Plan"));
            TXmlNode contractor = Xml::AddChild(doc.Root(), QStringLiteral("Contractor"));
            try {
                if (attribute)
                    Xml::SetAttr(contractor, QStringLiteral("Telephone"), c.Text);
                else
                    Xml::AddTextChild(contractor, QStringLiteral("Telephone"), c.Text);
                // Reached only when the write did not throw, so a case that names a refusal fails
                // here.
                ASSERT_EQ(c.Refused, nullptr) << "written";
            } catch (const Xml::EXmlText& e) {
                ASSERT_NE(c.Refused, nullptr) << e.Message().toStdString();
                // The place is spelled differently for the two forms: a path for an element, the
                // owner and the attribute's name for an attribute.
                EXPECT_EQ(e.Place, attribute ? QStringLiteral("Contractor, атрибут Telephone")
                                             : QStringLiteral("Contractor/Telephone"));
                // The exception carries the whole text as given, not only the character refused.
                EXPECT_EQ(e.Value, c.Text);
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Refused))) << e.Message().toStdString();
                continue;
            }
            // Reading back from bytes tests the escaping too: an XML parser turns a literal tab or
            // line feed in an attribute into a space, so "a\tb\nc" survives there only if both
            // were written as character references.
            const TXmlDocument back = TXmlDocument::Parse(doc.ToBytes());
            const TXmlNode read = Xml::Child(back.Root(), QStringLiteral("Contractor"));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(attribute ? Xml::Attr(read, QStringLiteral("Telephone"))
                                : Xml::ChildText(read, QStringLiteral("Telephone")),
                      c.Text);
        }
    }
}

} // namespace
