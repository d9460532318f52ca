// Every window of the program, built by the program itself beside a GIS with a map, walked page by
// page: no label, check box, button or edit may cut its text off, at the default font and at
// 125 %.

#include "app/Program.h"
#include "coords/LayerBounds.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/WindowManagement.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/ClippedTexts.h"
#include "tests/common/EditableParcels.h"
#include "tests/common/TestProgramHost.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QTableWidget>
#include <QWindow>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

// The pages of the construction tool window, by the operation that shows each, in the sizes the
// window takes for it.
const int ToolPages[] = {20, 70, 120, 130, 140, 150, 170, 180, 200, 210, 260, 270, 280, 320, 330, 350, 360, 420};

// Texts the walk finds in windows of other subsystems that are mended there; each is a finding,
// listed so that a new one still fails.
const std::map<QString, QStringList>& KnownElsewhere() {
    static const std::map<QString, QStringList> known = {};
    return known;
}

class WindowsWalk : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        savedFont = QApplication::font();
        QFont font = savedFont;
        font.setPointSizeF(font.pointSizeF() * GetParam());
        QApplication::setFont(font);
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(parcels.Open(s, folder));
        programHost.Gis = &s;
        program = std::make_unique<TProgram>(*qApp, programHost);
        ASSERT_EQ(program->Run(), -1);
    }
    void TearDown() override {
        program.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        QApplication::setFont(savedFont);
        parcels.Close();
    }

    QTemporaryDir folder;
    TEditableParcels parcels;
    QFont savedFont;
    GisSessionHost host;
    QStringList steps;
    TLoggingHost programHost{steps};
    std::unique_ptr<TProgram> program;
};

TEST_P(WindowsWalk, NoControlCutsItsTextOff) {
    // After start-up every window of the program stays above the GIS, the zones editor too.
    int onTop = 0;
    for (const TProgramWindow kind : TopmostWindowOrder())
        if (QWidget* w = program->Window(kind)) {
            ++onTop;
            EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << w->objectName().toStdString();
        }
    EXPECT_NE(program->Window(TProgramWindow::FormMainZones), nullptr);
    EXPECT_GT(onTop, 10);
    QList<TClippedText> found;
    int walked = 0;
    const auto walk = [&](QWidget& w, const QString& name, const std::vector<TPageStep>& steps = {}) {
        ++walked;
        for (const TClippedText& c : FindClippedTexts(w, name, steps))
            if (!KnownElsewhere().count(name) || !KnownElsewhere().at(name).contains(c.Text))
                found << c;
        w.hide();
    };
    // A window that asks something when shown (a table to choose, a file): its dialog is walked
    // too, then closed, and the walk goes on.
    QTimer dialogs;
    bool inDialog = false;
    QStringList unruled;
    QObject::connect(&dialogs, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || inDialog)
            return;
        inDialog = true;
        const QString name = QStringLiteral("dialog ") + (d->objectName().isEmpty() ? d->windowTitle() : d->objectName());
        // The one rule of dialogs: above every window, transient for a shown window of the program.
        const QWindow* owner = d->windowHandle() ? d->windowHandle()->transientParent() : nullptr;
        const QWidget* ownerWidget = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (owner && w->windowHandle() == owner)
                ownerWidget = w;
        if (!d->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || !ownerWidget || !ownerWidget->isVisible())
            unruled << name;
        found << FindClippedTexts(*d, name);
        d->reject();
        inDialog = false;
    });
    dialogs.start(50);
    ASSERT_NE(program->ButtonsForm(), nullptr);
    walk(*program->ButtonsForm(), QStringLiteral("ButtonsForm"));
    for (QWidget* made : program->Windows()) {
        const QString name = made->objectName();
        std::vector<TPageStep> steps;
        if (auto* tool = dynamic_cast<TToolWin*>(made))
            for (const int tag : ToolPages)
                steps.push_back({QString::number(tag), [tool, tag] { tool->ShowForOperation(tag); }});
        walk(*made, name, steps);
        // Dialogs a window makes when first asked for are walked as the ones it owns from the start.
        if (auto* document = dynamic_cast<TDocumentWindow*>(made))
            document->FormChooseZacrep();
        if (auto* plan = dynamic_cast<TFormMP*>(made))
            plan->FormAddEncumbrance();
        if (auto* reports = dynamic_cast<TfmReports*>(made))
            reports->AddReportDlg();
        // The dialogs a window owns are the program's windows as much as it is.
        for (QDialog* owned : made->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            walk(*owned, owned->objectName());
    }
    // Dialogs made when asked: the bounds of a new layer, which the map fills with 7-digit
    // coordinates.
    {
        TBoundsDialog bounds;
        walk(bounds, bounds.objectName());
    }
    EXPECT_GT(walked, 20);
    EXPECT_TRUE(unruled.isEmpty()) << unruled.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(found.isEmpty()) << "at " << GetParam() * 100 << " %:\n"
                                 << ClippedTextsReport(found).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fonts, WindowsWalk, ::testing::Values(1.0, 1.25));

// The walk itself: on a page shown only in turn, a radio button, a label and a button too narrow
// for their texts and an edit too low for a line are found; what fits is not.
TEST(ClippedTextsWalk, FindsWhatIsCutOffOnEveryPage) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stack = new QStackedWidget(&window);
    layout->addWidget(stack);
    auto* first = new QWidget;
    auto* fits = new QLabel(QStringLiteral("Да"), first);
    fits->setObjectName(QStringLiteral("fits"));
    stack->addWidget(first);
    auto* second = new QWidget;
    second->setObjectName(QStringLiteral("second"));
    auto* radio = new QRadioButton(QStringLiteral("Данные наследуются от предка"), second);
    radio->setObjectName(QStringLiteral("rbCopyData"));
    radio->setGeometry(0, 0, 60, 20);
    auto* label = new QLabel(QStringLiteral("Округлить координаты до"), second);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(0, 22, 40, 20);
    auto* button = new QPushButton(QStringLiteral("Выполнить"), second);
    button->setObjectName(QStringLiteral("button"));
    button->setGeometry(0, 44, 20, 24);
    auto* edit = new QLineEdit(QStringLiteral("12"), second);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setGeometry(0, 70, 80, 8);
    // An angle's edit whose panel the layout squeezed to half its height.
    auto* panel = new QFrame(second);
    panel->setGeometry(100, 0, 80, 12);
    auto* angle = new QLineEdit(QStringLiteral("45"), panel);
    angle->setObjectName(QStringLiteral("angle"));
    angle->setGeometry(0, 2, 60, 21);
    // A coordinate's field narrower than a 7-digit coordinate; a wide one beside it fits.
    auto* x = new QLabel(QStringLiteral("X:"), second);
    x->setGeometry(100, 40, 20, 24);
    auto* narrow = new QLineEdit(second);
    narrow->setObjectName(QStringLiteral("narrow"));
    narrow->setGeometry(122, 40, 40, 24);
    auto* y = new QLabel(QStringLiteral("Y:"), second);
    y->setGeometry(100, 70, 20, 24);
    auto* wide = new QLineEdit(second);
    wide->setObjectName(QStringLiteral("wide"));
    wide->setGeometry(122, 70, 170, 24);
    // A grid whose column, sized by the grid, is narrower than a word of its caption.
    auto* grid = new QTableWidget(1, 1, second);
    grid->setHorizontalHeaderLabels({QStringLiteral("Разрешенное_использование")});
    grid->horizontalHeader()->setObjectName(QStringLiteral("grid"));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->setGeometry(0, 100, 60, 80);
    stack->addWidget(second);
    window.resize(300, 200);
    const QList<TClippedText> found = FindClippedTexts(window, QStringLiteral("test"));
    QStringList names;
    for (const TClippedText& c : found)
        names << c.Control + (c.Height ? QStringLiteral(" high") : QString());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("angle high"), QStringLiteral("button"), QStringLiteral("edit high"),
                                  QStringLiteral("grid"), QStringLiteral("label"), QStringLiteral("narrow"),
                                  QStringLiteral("rbCopyData")}))
        << ClippedTextsReport(found).toStdString();
    EXPECT_TRUE(found.value(0).Where.endsWith(QStringLiteral("second")));
}

} // namespace
