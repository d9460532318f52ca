// A text catalogue is written in Windows-1251: a point name or a template line with characters
// the code page lacks is written as "?" only after the user says so; "no" keeps the dialog open
// and writes nothing.

#include "CatalogueTestSupport.h"

#include "coords/CatalogueText.h"

#include <QFile>
#include <QRadioButton>
#include <QTextEdit>

using namespace CatalogueTest;

class CatalogueCodePage : public TCatalogueWorld {};

TEST_F(CatalogueCodePage, CharactersTheFileCannotHoldAreWrittenOnlyWithTheUsersWord) {
    const struct {
        const char* Name;
        QString PointName;  // the first point's name
        QString Template;   // the header template
        QString Lacking;    // what the question names; empty: no question
    } cases[] = {
        {"the code page's own letters", QStringLiteral("ОМЗ-1 №5"), QStringLiteral("КАТАЛОГ КООРДИНАТ «Ёлка»"), {}},
        {"a point name in another script", QStringLiteral("ОМЗ-中"), QStringLiteral("КАТАЛОГ"), QStringLiteral("«中»")},
        {"a template line with a letter the code page lacks", QStringLiteral("ОМЗ-1"), QStringLiteral("Участок café"),
         QStringLiteral("«é» (строка 1)")},
    };
    for (const auto& c : cases)
        for (TMsgResult Answer : {TMsgResult::No, TMsgResult::Yes}) {
            QFile::remove(TextFile());
            Mode(cmRectangular);
            for (TSelectedObject& o : SelectedObjects)
                if (o.Kind == KindPoint) {
                    o.Rings[0][0].Num = c.PointName;
                    break;
                }
            dialog->Editor->setPlainText(c.Template);
            ToFile();
            dialog->rbForEvery->setChecked(true);
            answers.Messages.clear();
            answers.Answers = {Answer};
            const bool Closed = dialog->OKBtnClick();
            if (c.Lacking.isEmpty()) {
                EXPECT_TRUE(answers.Messages.isEmpty()) << c.Name;
                EXPECT_TRUE(Closed) << c.Name;
                break;
            }
            ASSERT_EQ(answers.Messages.size(), 1) << c.Name;
            EXPECT_TRUE(answers.Messages[0].Text.startsWith(
                QStringLiteral("В каталоге есть символы, которых нет в кодировке Windows-1251 текстового файла: ")))
                << c.Name;
            EXPECT_TRUE(answers.Messages[0].Text.contains(c.Lacking)) << c.Name << " "
                                                                      << answers.Messages[0].Text.toStdString();
            EXPECT_EQ(Closed, Answer == TMsgResult::Yes) << c.Name;
            EXPECT_EQ(QFile::exists(TextFile()), Answer == TMsgResult::Yes) << c.Name;
        }
}
