// The characters a text catalogue's code page lacks, as the question before writing names them:
// each once, with the first line holding it; a character beyond the basic plane whole.
#include "coords/CatalogueText.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogueLacking, EachLackingCharacterIsNamedOnceByItsFirstLine) {
    const struct {
        const char* Case;
        QStringList Lines;
        QString Named;
    } cases[] = {
        {"every character has its byte", {QStringLiteral("Точка №5 «Ёлки» — 12,5 €"), QString()}, QString()},
        {"one character on two lines, twice on the second",
         {QStringLiteral("a"), QStringLiteral("中"), QStringLiteral("中 b 中")}, QStringLiteral("«中» (строка 2)")},
        {"two characters in the order met",
         {QStringLiteral("ß 中"), QStringLiteral("ß")}, QStringLiteral("«ß» (строка 1), «中» (строка 1)")},
        {"a character beyond the basic plane", {QStringLiteral("x 𝔸 𝔸")}, QStringLiteral("«𝔸» (строка 1)")},
        {"two lacking characters", {QStringLiteral("ā"), QStringLiteral("中 ā")},
         QStringLiteral("«ā» (строка 1), «中» (строка 2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(CatalogueUnwritableCharacters(c.Lines), c.Named);
    }
}

} // namespace
