// The record dialogs every plan window shares outlive each use but not the program.
#include "cadastre/PartyDialogs.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

// Kept between uses; one taken down with a window it was lent to is made anew rather than
// reached through what is gone; all of them are freed as the program quits.
TEST(SharedDialogs, AreKeptBetweenUsesMadeAnewWhenGoneAndFreedOnQuit) {
    const QPointer<QDialog> person = &FormAddPerson();
    const QPointer<QDialog> document = &FormAddDocument();
    EXPECT_EQ(person.data(), &FormAddPerson());
    EXPECT_EQ(document.data(), &FormAddDocument());

    delete person.data();
    const QPointer<QDialog> again = &FormAddPerson();
    ASSERT_TRUE(again);
    again->setWindowTitle(QStringLiteral("used after the first was gone"));
    EXPECT_EQ(again.data(), &FormAddPerson());

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    EXPECT_TRUE(again.isNull());
    EXPECT_TRUE(document.isNull());
}
