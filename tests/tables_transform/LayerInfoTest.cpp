// The layer control window against the GIS engine: the list, the check boxes, the order, the
// saved states, the statements it sends.

#include "TransformTestSupport.h"
#include "tables/LayerInfo.h"
#include "tests/common/DataModuleDoubles.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The engine as the window's GIS.
class TEngineGis : public IGisApplication {
public:
    explicit TEngineGis(GisSession& S) : FS(S) {}
    void Do(const QString& S) override { FS.Do(S); }
    QString Eval(const QString& E) override { return FS.Eval(E); }
    void RunCommand(const QString& S) override { FS.RunCommand(S); }
    void RunMenuCommand(int Id) override { FS.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* C) override { FS.SetCallback(C); }
    int MBApplicationCount() override { return FS.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int P) override { return FS.MBApplication(P); }
    QString Version() override { return FS.Version(); }

protected:
    GisSession& FS;
};

// The engine, with every statement the window sends kept in order.
class TRecordingGis final : public TEngineGis {
public:
    using TEngineGis::TEngineGis;
    QStringList Statements;
    void Do(const QString& S) override {
        Statements << S;
        FS.Do(S);
    }
};

class LayerInfoTest : public TTransformWorld {
protected:
    void SetUp() override {
        TTransformWorld::SetUp();
        MapInfoApp = &gis;
        for (const char* t : {"Roads", "Parcels", "Houses", "Wells"})
            Table(QLatin1String(t));
        s.Do(QStringLiteral("Map From Roads, Parcels, Houses"));
        w = s.Eval(QStringLiteral("FrontWindow()")).toInt();
        window = std::make_unique<TfmLayerInfo>();
        window->SetActionHint = [this](const QString& H) { hints << H; };
    }
    void TearDown() override {
        window.reset();
        TTransformWorld::TearDown();
    }
    QStringList Texts() const {
        QStringList t;
        for (int i = 0; i < window->cbLayers->count(); ++i)
            t << window->cbLayers->item(i)->text();
        return t;
    }
    QString Layer(int N, int Code) { return s.Eval(QStringLiteral("LayerInfo(%1, %2, %3)").arg(w).arg(N).arg(Code)); }
    void Select(std::initializer_list<int> Items, int Current) {
        window->cbLayers->setCurrentRow(Current);
        window->cbLayers->clearSelection();
        for (int i : Items)
            window->cbLayers->item(i)->setSelected(true);
    }
    QString W(const QString& Rest) const { return QStringLiteral("Set Map Window %1 ").arg(w) + Rest; }

    TRecordingGis gis{s};
    std::unique_ptr<TfmLayerInfo> window;
    QStringList hints;
    int w = 0;
};

} // namespace

// The window's settings and about items go through the data module it is handed: the settings
// open on the queries page.
TEST(LayerInfoMenus, SettingsAndAboutReachTheProgramThroughTheDataModule) {
    TDataModule module;
    TDataModuleRecorder windows;
    windows.Attach(module);
    TfmLayerInfo form(nullptr, &module);
    form.ActionSettings->trigger();
    form.ActionAbout->trigger();
    EXPECT_EQ(windows.Calls, (QStringList{QStringLiteral("Options page 4"), QStringLiteral("ShowAbout")}));
}

TEST_F(LayerInfoTest, ThreeLayersGiveFourItemsAndTheCosmeticBoxesAreOff) {
    window->show();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("Косметический слой"), Layer(1, 1), Layer(2, 1), Layer(3, 1)}));
    EXPECT_EQ(window->FWindowID, w);
    auto* l = window->cbLayers;
    EXPECT_FALSE(l->EnabledAt(0, 0));
    EXPECT_FALSE(l->EnabledAt(0, 3));
    EXPECT_TRUE(l->EnabledAt(0, 2));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(l->CheckedAt(i, 0));
        EXPECT_TRUE(l->EnabledAt(i, 0));
        EXPECT_TRUE(l->EnabledAt(i, 1));
    }
    EXPECT_EQ(window->Layer(1)->FLocation, dir.filePath(Layer(1, 1) + QStringLiteral(".tab")));
    EXPECT_TRUE(window->Layer(1)->FProjection.startsWith(QStringLiteral("CoordSys NonEarth")));
    EXPECT_TRUE(window->Layer(0)->FLocation.isEmpty());
    EXPECT_EQ(e.Global(QStringLiteral("LayerInfoFlag")), QStringLiteral("1"));
    EXPECT_EQ(hints.last(), QStringLiteral("Скрыть окно \"Управление слоями+\""));
    EXPECT_TRUE(window->TestTimer->isActive());
    window->cbLayers->setCurrentRow(2);
    window->UpdateLayerActions();
    window->grab().save(QStringLiteral(SCREENSHOT_DIR "/layer-window.png"));
    window->hide();
    EXPECT_EQ(e.Global(QStringLiteral("LayerInfoFlag")), QStringLiteral("0"));
    EXPECT_EQ(hints.last(), QStringLiteral("Показать окно \"Управление слоями+\""));
    EXPECT_FALSE(window->TestTimer->isActive());
}

TEST_F(LayerInfoTest, HiddenLayerComesBackWithItsGlobalStyle) {
    s.Do(W(QStringLiteral("Layer 2 Display Global Global Pen (3,2,255)")));
    window->show();
    EXPECT_TRUE(window->Layer(2)->GetDisplayClause().startsWith(QStringLiteral("Global Global ")));
    s.Do(W(QStringLiteral("Layer 2 Display Off")));
    window->RefreshLayerStates();
    auto* l = window->cbLayers;
    EXPECT_FALSE(l->CheckedAt(2, 0));
    EXPECT_FALSE(l->EnabledAt(2, 1));
    EXPECT_FALSE(l->EnabledAt(2, 2));
    // A layer never shown in another mode comes back as Graphic.
    EXPECT_EQ(window->Layer(2)->GetDisplayClause().left(7), QStringLiteral("Global "));
    Select({2}, 2);
    l->SetCheckedAt(2, 0, true);
    gis.Statements.clear();
    window->cbLayersClick(0);
    ASSERT_EQ(gis.Statements.size(), 7);
    EXPECT_TRUE(gis.Statements[3].startsWith(W(QStringLiteral("Layer 2 Display Global Global "))) &&
                gis.Statements[3].contains(QStringLiteral("Global Pen (3,2,255)")))
        << gis.Statements[3].toStdString();
    EXPECT_EQ(Layer(2, 9), QStringLiteral("2"));
    EXPECT_TRUE(l->EnabledAt(2, 1));

    s.Do(W(QStringLiteral("Layer 3 Display Off")));
    window->RefreshLayerStates();
    EXPECT_EQ(window->Layer(3)->GetDisplayClause(), QStringLiteral("Graphic"));
}

TEST_F(LayerInfoTest, TwoSelectedLayersGetOneStatementEachInsideTheSwitches) {
    window->show();
    s.Do(W(QStringLiteral("Layer 1 Editable On")));
    window->RefreshLayerStates();
    EXPECT_EQ(window->cbLayers->BoldItemIndex, 1);
    Select({1, 2}, 1);
    window->cbLayers->SetCheckedAt(1, 1, false);
    gis.Statements.clear();
    window->cbLayersClick(1);
    EXPECT_EQ(gis.Statements,
              (QStringList{QStringLiteral("Set Map Redraw Off"), QStringLiteral("Set Handler WinChangedHandler Off"),
                           QStringLiteral("Set Event Processing Off"), W(QStringLiteral("Layer 1 Editable Off")),
                           W(QStringLiteral("Layer 2 Editable Off")), QStringLiteral("Set Event Processing On"),
                           QStringLiteral("Set Handler WinChangedHandler On"), QStringLiteral("Set Map Redraw On")}));
    EXPECT_EQ(Layer(1, 2), QStringLiteral("F"));
    EXPECT_EQ(window->cbLayers->BoldItemIndex, -1);
}

TEST_F(LayerInfoTest, DisabledColumnsAreSkippedAndSwitchesComeBackAfterARefusal) {
    window->show();
    Select({0, 1, 2, 3}, 1);
    window->cbLayers->SetCheckedAt(1, 0, false);
    gis.Statements.clear();
    window->cbLayersClick(0);
    EXPECT_FALSE(gis.Statements.contains(W(QStringLiteral("Layer 0 Display Off"))));
    EXPECT_TRUE(gis.Statements.contains(W(QStringLiteral("Layer 3 Display Off"))));
    EXPECT_EQ(Layer(3, 9), QStringLiteral("0"));

    // The window went away under the click: the switches are still turned back on.
    window->FWindowID = 999;
    Select({1}, 1);
    gis.Statements.clear();
    EXPECT_ANY_THROW(window->cbLayersClick(2));
    EXPECT_EQ(gis.Statements.last(), QStringLiteral("Set Map Redraw On"));
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")), QStringLiteral("On"));
}

TEST_F(LayerInfoTest, MovingLayerTwoUpSendsTheOrderAndRenumbers) {
    window->show();
    const QStringList before = Texts();
    Select({2}, 2);
    gis.Statements.clear();
    window->ActionMoveUpExecute();
    EXPECT_TRUE(gis.Statements.contains(W(QStringLiteral("Order 2,1,3"))));
    EXPECT_EQ(gis.Statements.first(), W(QStringLiteral("Redraw Off")));
    EXPECT_EQ(Texts(), (QStringList{before[0], before[2], before[1], before[3]}));
    EXPECT_EQ(Layer(1, 1), before[2]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->Layer(i)->FLayerNo, i);
    EXPECT_TRUE(window->cbLayers->item(1)->isSelected());

    // Item 1 cannot go higher; nothing is dropped on the cosmetic layer.
    window->UpdateLayerActions();
    EXPECT_FALSE(window->ActionMoveUp->isEnabled());
    EXPECT_TRUE(window->ActionMoveDown->isEnabled());
    EXPECT_FALSE(window->CanDropAt(0));
    gis.Statements.clear();
    window->ActionMoveUpExecute();
    EXPECT_TRUE(gis.Statements.isEmpty());

    // Dropping layer 1 on layer 3 moves it to the bottom.
    window->DropAt(3);
    EXPECT_EQ(Texts(), (QStringList{before[0], before[1], before[3], before[2]}));
    EXPECT_EQ(Layer(3, 1), before[2]);
}

// The program's scratch table, put on the map once something is selected, is listed nowhere the
// user sees (it is "UserMap Off"): the items stay the user's layers, each acting on its own layer
// below the scratch one, and a move keeps the scratch layer where it is.
TEST_F(LayerInfoTest, TheScratchTableIsNotListedAndEachItemStillActsOnItsLayer) {
    window->show();
    const QStringList before = Texts();
    MBApp->SendVerb(QStringLiteral("CreateTempLayerForSelection(1)"));
    ASSERT_EQ(Layer(1, 1), QStringLiteral("terravox_tmp"));
    window->RefreshLayerList();
    EXPECT_EQ(Texts(), before);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(window->Layer(i)->FLayerNo, i + 1);
    // The timer's look keeps it so.
    window->RefreshLayerStates();
    EXPECT_EQ(Texts(), before);

    // The boxes of an item go to its own layer.
    Select({2}, 2);
    window->cbLayers->SetCheckedAt(2, 0, false);
    gis.Statements.clear();
    window->cbLayersClick(0);
    EXPECT_TRUE(gis.Statements.contains(W(QStringLiteral("Layer 3 Display Off")))) << gis.Statements.join('\n').toStdString();
    EXPECT_EQ(Layer(3, 9), QStringLiteral("0"));
    EXPECT_EQ(Layer(1, 9), QStringLiteral("1"));
    EXPECT_FALSE(window->cbLayers->CheckedAt(2, 0));
    EXPECT_TRUE(window->cbLayers->CheckedAt(1, 0));
    window->cbLayers->SetCheckedAt(2, 0, true);
    window->cbLayersClick(0);
    EXPECT_EQ(Layer(3, 9), QStringLiteral("1"));
    window->cbLayers->setCurrentRow(3);
    window->UpdateLayerActions();

    // Moving item 2 up: the scratch layer stays first.
    Select({2}, 2);
    gis.Statements.clear();
    window->ActionMoveUpExecute();
    EXPECT_TRUE(gis.Statements.contains(W(QStringLiteral("Order 1,3,2,4")))) << gis.Statements.join('\n').toStdString();
    EXPECT_EQ(Texts(), (QStringList{before[0], before[2], before[1], before[3]}));
    EXPECT_EQ(Layer(1, 1), QStringLiteral("terravox_tmp"));
    EXPECT_EQ(Layer(2, 1), before[2]);
    EXPECT_EQ(Layer(3, 1), before[1]);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Layer(window->Layer(i)->FLayerNo, 1), Texts()[i]);
    window->RefreshLayerStates();
    EXPECT_EQ(Texts(), (QStringList{before[0], before[2], before[1], before[3]}));
    EXPECT_TRUE(window->cbLayers->item(1)->isSelected());

    // Dropping the first item on the last moves it to the bottom, under the scratch layer still.
    Select({1}, 1);
    window->DropAt(3);
    EXPECT_EQ(Texts(), (QStringList{before[0], before[1], before[3], before[2]}));
    EXPECT_EQ(Layer(1, 1), QStringLiteral("terravox_tmp"));
    EXPECT_EQ(Layer(4, 1), before[2]);
}

TEST(LayerDrag, ShiftRule) {
    struct Case {
        int First, Last, Target, Count, Shift;
    } cases[] = {{3, 3, 1, 4, 2}, {1, 1, 3, 4, -2}, {1, 2, 3, 4, -1}, {2, 3, 1, 5, 1}, {1, 1, 1, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TfmLayerInfo::DragShift(c.First, c.Last, c.Target, c.Count), c.Shift)
            << c.First << " " << c.Last << " " << c.Target;
}

TEST_F(LayerInfoTest, BrowserKeepsTheListAndClosingTheMapEmptiesIt) {
    window->show();
    s.Do(QStringLiteral("Browse * From Roads"));
    window->RefreshLayerList();
    EXPECT_EQ(window->cbLayers->count(), 4);
    s.Do(QStringLiteral("Close Window %1").arg(w));
    window->RefreshLayerList();
    EXPECT_EQ(window->cbLayers->count(), 0);
    EXPECT_EQ(window->FWindowID, 0);
}

TEST_F(LayerInfoTest, SavedStatesComeBackByName) {
    window->show();
    EXPECT_FALSE(window->ActionLoadSaved->isEnabled());
    window->ActionSaveCurrentExecute();
    EXPECT_TRUE(window->ActionLoadSaved->isEnabled());
    const QString first = Layer(1, 1);
    s.Do(W(QStringLiteral("Layer 1 Selectable Off Label Auto On")));
    s.Do(QStringLiteral("Add Map Window %1 Layer Wells").arg(w));
    window->RefreshLayerList();
    ASSERT_EQ(window->cbLayers->count(), 5);
    gis.Statements.clear();
    window->ActionLoadSavedExecute();
    const int wells = int(Texts().indexOf(QStringLiteral("Wells")));
    for (const QString& st : gis.Statements)
        EXPECT_FALSE(st.startsWith(W(QStringLiteral("Layer %1 ").arg(wells)))) << st.toStdString();
    const int at = int(Texts().indexOf(first));
    EXPECT_EQ(Layer(at, 3), QStringLiteral("T"));
    EXPECT_EQ(Layer(at, 28), QStringLiteral("F"));
    EXPECT_EQ(gis.Statements.size(), 4 * 4);
}

TEST_F(LayerInfoTest, InfoPanelShowsTheCurrentLayer) {
    window->show();
    window->cbLayers->setCurrentRow(2);
    window->UpdateLayerActions();
    EXPECT_EQ(window->EditPlace->text(), window->Layer(2)->FLocation);
    EXPECT_EQ(window->ActionInfoLayer->text(), QStringLiteral("Скрыть информацию о слое"));
    const int h = window->height();
    window->ActionInfoLayerExecute();
    EXPECT_FALSE(window->PanelInfo->isVisible());
    EXPECT_LT(window->height(), h);
    EXPECT_EQ(window->ActionInfoLayer->text(), QStringLiteral("Показать информацию о слое"));
    EXPECT_EQ(window->Layer(1)->GetHintText(),
              QStringLiteral("Местоположение:\r\n  ") + window->Layer(1)->FLocation + QStringLiteral("\r\nПроекция:\r\n  ") +
                  window->Layer(1)->FProjection);
}

namespace {

// The engine as a GIS in another process offers it: expressions may be asked together, each
// batch one round trip; a single Eval is one too and is kept apart, in order.
class TBatchingGis final : public TEngineGis, public IGisEvalReading {
public:
    using TEngineGis::TEngineGis;
    int Rounds = 0;
    QStringList Single;
    QString Eval(const QString& E) override {
        ++Rounds;
        Single << E;
        return FS.Eval(E);
    }
    std::vector<TGisAnswer> EvalMany(const std::vector<QString>& Expressions) override {
        ++Rounds;
        std::vector<TGisAnswer> answers;
        for (const QString& e : Expressions) {
            try {
                answers.push_back({false, FS.Eval(e)});
            } catch (const EGisRefused& r) {
                answers.push_back({true, r.Message()});
            }
        }
        return answers;
    }
};

// Everything the list shows of each item and keeps of its layer, a line each.
std::string Shown(const TfmLayerInfo& W) {
    QStringList out;
    const TLayerList* l = W.cbLayers;
    for (int i = 0; i < l->count(); ++i) {
        QString row = l->item(i)->text();
        for (int c = 0; c < 4; ++c)
            row += QStringLiteral(" %1%2").arg(l->CheckedAt(i, c) ? 'x' : '-').arg(l->EnabledAt(i, c) ? 'e' : 'd');
        const TLayerInfo* layer = W.Layer(i);
        row += QStringLiteral(" | %1 %2 %3 %4 %5")
                   .arg(layer->FLayerNo)
                   .arg(layer->FThematic)
                   .arg(layer->FDisplayMode)
                   .arg(layer->GetDisplayClause(), layer->GetHintText());
        out << row;
    }
    out << QStringLiteral("bold %1 window %2").arg(l->BoldItemIndex).arg(W.FWindowID);
    return out.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Asked together, the questions of a refresh come back to the same list as asked one by one (a
// twin window over the same GIS takes every step too), in a few round trips however many layers;
// a timer tick is one round trip, and a layer that has just taken a global style, been hidden,
// moved or added is still shown as it is.
TEST_F(LayerInfoTest, QuestionsAskedTogetherShowWhatTheyShowOneByOne) {
    s.Do(W(QStringLiteral("Layer 2 Display Global Global Pen (3,2,255)")));
    s.Do(W(QStringLiteral("Layer 3 Display Off")));
    s.Do(W(QStringLiteral("Layer 1 Editable On")));
    TfmLayerInfo twin;
    twin.SetActionHint = [](const QString&) {};
    TBatchingGis batching(s);
    // The step on the twin one by one, then on the window with its questions together.
    const auto step = [&](void (TfmLayerInfo::*Step)()) {
        MapInfoApp = &gis;
        (twin.*Step)();
        MapInfoApp = &batching;
        batching.Rounds = 0;
        batching.Single.clear();
        (window.get()->*Step)();
        MapInfoApp = &gis;
        EXPECT_EQ(Shown(*window), Shown(twin));
    };

    step(&TfmLayerInfo::RefreshLayerList);
    EXPECT_LE(batching.Rounds, 4);
    EXPECT_TRUE(batching.Single.isEmpty()) << batching.Single.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->cbLayers->count(), 4);
    EXPECT_TRUE(window->Layer(2)->GetDisplayClause().contains(QStringLiteral("Global Pen (3,2,255)")));
    step(&TfmLayerInfo::RefreshLayerStates);
    EXPECT_EQ(batching.Rounds, 1);

    struct Case {
        const char* Change;
        bool Rebuilt; // the list is made anew: another order, a layer more
    } cases[] = {
        {"Layer 3 Display Global Global Brush (2,255,0)", false},
        {"Layer 2 Display Off", false},
        {"Layer 1 Editable Off", false},
        {"Layer 2 Selectable Off Label Auto On", false},
        {"Layer 2 Display Graphic", false},
        {"Order 3,1,2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Change);
        s.Do(W(QLatin1String(c.Change)));
        step(&TfmLayerInfo::RefreshLayerStates);
        if (!c.Rebuilt) {
            EXPECT_LE(batching.Rounds, 2);
            EXPECT_TRUE(batching.Single.isEmpty()) << batching.Single.join(QLatin1Char('|')).toStdString();
        }
    }
    s.Do(QStringLiteral("Add Map Window %1 Layer Wells").arg(w));
    step(&TfmLayerInfo::RefreshLayerStates);
    EXPECT_EQ(window->cbLayers->count(), 5);
    // Steady again: one round trip, nothing asked on its own.
    step(&TfmLayerInfo::RefreshLayerStates);
    EXPECT_EQ(batching.Rounds, 1);
    EXPECT_TRUE(batching.Single.isEmpty()) << batching.Single.join(QLatin1Char('|')).toStdString();

    // The timer's tick asks the selection's size with the states: the object-layer action follows
    // the selection, and nothing is asked on its own.
    for (const bool selected : {true, false}) {
        s.Do(selected ? QStringLiteral("Select * From Roads") : QStringLiteral("Select * From Roads Where 1 = 0"));
        MapInfoApp = &batching;
        batching.Rounds = 0;
        batching.Single.clear();
        window->TestTimer->start(0);
        QDeadlineTimer ticked(10000);
        while (batching.Rounds == 0 && !ticked.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window->TestTimer->stop();
        MapInfoApp = &gis;
        EXPECT_GT(batching.Rounds, 0);
        EXPECT_TRUE(batching.Single.isEmpty()) << batching.Single.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(window->ActionMakeEditable->isEnabled(), selected);
        EXPECT_EQ(Shown(*window), Shown(twin));
    }
}
