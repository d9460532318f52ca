// A schema-03 plan's point names are Point_Pref and Num_Geopoint joined: both are written back as
// given, in the parcels' geodata and in the border changes of an adjacent parcel, after a save, a
// reopen and a save under another name, whatever the prefix (a digit at its end included) and
// whether the name begins with the new point's "н" as its number's text.

#include "tests/cadastre/PlanOpenTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/GeodataFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace PointPrefix03 {

class PointPrefixWorld : public TPlanOpenTest {
protected:
    PointPrefixWorld() : TPlanOpenTest("parcels03.xml") {}
};

// Where the fixture names a point: the element before the name's attributes and after them.
const struct {
    const char* Before;
    const char* After;
} Places[] = {
    {R"(<Ordinate X="1300120.10" Y="450230.25" Ord_Nmb="3")", R"(Delta_Geopoint="0.1"/>)"},
    {R"(<NewOrdinate X="1300300.5" Y="450300.5" Ord_Nmb="1")", R"(Delta_Geopoint="0.1"/>)"},
};

// Plan with Attrs as the name's attributes at every place; empty when a place is missing.
QByteArray WithPointAttrs(QByteArray Plan, const char* Attrs) {
    for (const auto& p : Places) {
        const QByteArray at = QByteArray(p.Before) + ' ';
        const qsizetype from = Plan.indexOf(at);
        if (from < 0) {
            ADD_FAILURE() << p.Before;
            return {};
        }
        const qsizetype end = Plan.indexOf(p.After, from);
        Plan.replace(from + at.size(), end - from - at.size(), QByteArray(Attrs) + ' ');
    }
    return Plan;
}

TEST_F(PointPrefixWorld, ThePrefixAndTheNumberAreWrittenBackAsGivenAfterSaveReopenAndCopy) {
    const char* cases[] = {
        R"(Num_Geopoint="3" Point_Pref="т")",
        R"(Num_Geopoint="3" Point_Pref="н")",
        R"(Num_Geopoint="03" Point_Pref="ТР-")",
        R"(Num_Geopoint="3" Point_Pref="1")",
        R"(Num_Geopoint="н3")", // a number's text that begins with "н" is no prefix
        R"(Num_Geopoint="Н14")",
        R"(Num_Geopoint="3" Point_Pref="&lt;&amp;")",
        R"(Point_Pref="т")",
    };
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        QByteArray bytes = WithPointAttrs(FPlan, c);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_NO_FATAL_FAILURE(SaveReopenAndCopy(bytes, file, copy));
        for (const QString& f : {file, copy}) {
            const QByteArray saved = ReadAll(f);
            for (const auto& p : Places) {
                // The ordinates as the save writes them, the name's attributes as given.
                const QByteArray tail = ' ' + QByteArray(c) + ' ' + p.After;
                const QList<QByteArray> words = QByteArray(p.Before).split(' ');
                const qsizetype ord = saved.indexOf(words[1] + ' ' + words[2]); // its X and Y
                ASSERT_GE(ord, 0) << f.toStdString() << " " << p.Before;
                EXPECT_EQ(saved.mid(ord, saved.indexOf("/>", ord) + 2 - ord).right(tail.size()), tail)
                    << f.toStdString() << "\n" << saved.mid(ord - 60, 260).toStdString();
            }
        }
    }
}

// Item and every item under it.
QList<QTreeWidgetItem*> ItemsUnder(QTreeWidgetItem* Item) {
    QList<QTreeWidgetItem*> all{Item};
    for (int i = 0; i < Item->childCount(); ++i)
        all << ItemsUnder(Item->child(i));
    return all;
}

// Every point named From in the window's geodata trees and border change grids renamed To, as the
// user types it into the name's cell; answers how many were.
int RenameEverywhere(TFormMP& Form, const QString& From, const QString& To) {
    int renamed = 0;
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : ItemsUnder(Form.TreeViewStruct->topLevelItem(t))) {
            TFormAbstract* page = NodePage(item);
            if (!page)
                continue;
            for (TFrameGeoInformation* frame : page->findChildren<TFrameGeoInformation*>()) {
                QList<int> ids;
                for (const auto& c : frame->Model().Contours())
                    for (const auto& r : c.Rings)
                        for (const auto& p : r.Points)
                            if (p.FPoint.Num == From)
                                ids << p.Id;
                for (const int id : ids)
                    frame->CommitCell(id, 0, To);
                renamed += int(ids.size());
            }
            for (QTableWidget* grid : page->findChildren<QTableWidget*>(QStringLiteral("GridChange")))
                for (int row = 0; row < grid->rowCount(); ++row)
                    for (const int column : {0, 3}) // the old and the new point's name
                        if (grid->item(row, column) && grid->item(row, column)->text() == From) {
                            grid->setCurrentCell(row, column);
                            grid->editItem(grid->item(row, column));
                            auto* editor = qobject_cast<QLineEdit*>(
                                grid->indexWidget(grid->model()->index(row, column)));
                            if (!editor)
                                continue;
                            editor->setText(To);
                            emit editor->textEdited(To);
                            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                            QApplication::sendEvent(editor, &press);
                            ++renamed;
                        }
        }
    return renamed;
}

// A renamed point keeps the prefix it was read with when the new name is that prefix and a whole
// number; any other name is split as a new one is, at the "н" of a new point.
TEST_F(PointPrefixWorld, ARenamedPointKeepsItsPrefixBeforeAWholeNumberAfterSaveReopenAndCopy) {
    const struct {
        const char* Given;
        const char* Typed; // nullptr: left as read
        const char* Saved;
    } cases[] = {
        {R"(Num_Geopoint="5" Point_Pref="н1")", nullptr, R"(Num_Geopoint="5" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н16", R"(Num_Geopoint="6" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="ТР-")", "ТР-0017", R"(Num_Geopoint="0017" Point_Pref="ТР-")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "т7", R"(Num_Geopoint="т7")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н10", R"(Num_Geopoint="10" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н1", R"(Num_Geopoint="1" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н1а", R"(Num_Geopoint="1а" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н")", "н16", R"(Num_Geopoint="16" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="т")", "т6", R"(Num_Geopoint="6" Point_Pref="т")"},
    };
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Given) + " " + (c.Typed ? c.Typed : "-"));
        QByteArray bytes = WithPointAttrs(FPlan, c.Given);
        ASSERT_FALSE(bytes.isEmpty());
        {
            TFormMP form(nullptr);
            ASSERT_EQ(Open(form, bytes, file), QString());
            if (c.Typed) {
                const QString read =
                    QString::fromUtf8(QByteArray(c.Given).split('"')[3] + QByteArray(c.Given).split('"')[1]);
                ASSERT_EQ(RenameEverywhere(form, read, QString::fromUtf8(c.Typed)), 2) << read.toStdString();
            }
            form.ActionSaveExecute();
        }
        {
            TFormMP again(nullptr);
            FUi.FileNames << file;
            again.ActionOpenExecute();
            ASSERT_EQ(again.FFileName(), file);
            QFile::remove(copy);
            again.Plan().FileName = copy;
            again.ActionSaveExecute();
        }
        for (const QString& f : {file, copy}) {
            const QByteArray saved = ReadAll(f);
            for (const auto& p : Places) {
                const QByteArray tail = ' ' + QByteArray(c.Saved) + ' ' + p.After;
                const QList<QByteArray> words = QByteArray(p.Before).split(' ');
                const qsizetype ord = saved.indexOf(words[1] + ' ' + words[2]);
                ASSERT_GE(ord, 0) << f.toStdString() << " " << p.Before;
                EXPECT_EQ(saved.mid(ord, saved.indexOf("/>", ord) + 2 - ord).right(tail.size()).toStdString(),
                          tail.toStdString())
                    << f.toStdString() << "\n"
                    << saved.mid(ord - 60, 260).toStdString();
            }
        }
    }
}

} // namespace PointPrefix03
