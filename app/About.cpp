#include "About.h"

#include "Splash.h"
#include "core/GlobalsFormat.h"
#include "widgets/UiServices.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

QString AboutSiteUrl() {
    return MakersSite;
}

QString WhatsNewUrl() {
    return MakersSite + QStringLiteral("whatsnew.html");
}

QString AddIdeaUrl() {
    return MakersSite + QStringLiteral("addidea.html");
}

namespace {

// A page of the site: what it is and its address, which the browser shows.
QWidget* WebPage(const QString& Name, const QString& Title, const QString& Url) {
    auto* page = new QWidget;
    page->setObjectName(Name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Страница «%1» открывается в браузере:<br><a href=\"%2\">%2</a>")
                                 .arg(Title, Url.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setAlignment(Qt::AlignCenter);
    QObject::connect(label, &QLabel::linkActivated,
                     [](const QString& Link) { UiServices().OpenUrl(QUrl(Link)); });
    layout->addWidget(label);
    return page;
}

} // namespace

TfmAbout::TfmAbout(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(635, 345);

    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName(QStringLiteral("PageControlMain"));
    FPageControl->setGeometry(rect());

    auto* info = new QWidget;
    info->setObjectName(QStringLiteral("TabSheet1"));
    FMainImage = new QLabel(info);
    FMainImage->setObjectName(QStringLiteral("MainImage"));
    FMainImage->setGeometry(0, 0, 627, 317);
    auto* label1 = new QLabel(VersionCaption(), info);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = label1->font();
    bold.setBold(true);
    label1->setFont(bold);
    label1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label1->setGeometry(296, 268, 320, 18);
    auto* label2 =
        new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: white\">%1</a>").arg(AboutSiteUrl()), info);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label2->setTextFormat(Qt::RichText);
    label2->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label2->setCursor(Qt::PointingHandCursor);
    label2->setStyleSheet(QStringLiteral("background: transparent;"));
    label2->setGeometry(296, 288, 320, 18);
    connect(label2, &QLabel::linkActivated, this,
            [](const QString&) { UiServices().OpenUrl(QUrl(AboutSiteUrl())); });
    FPageControl->addTab(info, QStringLiteral("Информация"));

    auto* team = new QWidget;
    team->setObjectName(QStringLiteral("TabSheet2"));
    auto* teamLayout = new QVBoxLayout(team);
    auto* memo = new QPlainTextEdit(team);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    memo->setPlainText(QStringList{
        QString(),
        QString(),
        QStringLiteral("ТЕРРАВОКС ДЛЯ MAPINFO"),
        QString(),
        QStringLiteral("Пакет дополнительных инструментов для ГИС MapInfo Professional,"),
        QStringLiteral("на основе технологии COM."),
        QString(),
        QStringLiteral("Версия 5.0"),
        QString(),
        QStringLiteral("Разработка: команда «Терравокс»"),
        QStringLiteral("Сайт: ") + AboutSiteUrl(),
        QStringLiteral("Электронная почта: info@terravox.example"),
    }
                           .join(QLatin1Char('\n')));
    teamLayout->addWidget(memo);
    FPageControl->addTab(team, QStringLiteral("Разработчики"));

    FPageControl->addTab(WebPage(QStringLiteral("TabSheet3"), QStringLiteral("Что нового"), WhatsNewUrl()),
                         QStringLiteral("Что нового"));
    FPageControl->addTab(
        WebPage(QStringLiteral("TabSheet4"), QStringLiteral("Предложите идею"), AddIdeaUrl()),
        QStringLiteral("Предложите идею"));

    // Any key closes the box, whichever control has the focus.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TfmAbout::showEvent(QShowEvent* Event) {
    // The splash window shows the same picture.
    FMainImage->setPixmap(ProductPicture());
    FPageControl->setCurrentIndex(0);
    QDialog::showEvent(Event);
}

bool TfmAbout::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && isVisible()) {
        reject();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}
