#pragma once
// The about box: the product picture, the version, a text about the product, and two pages of
// the makers' web site, which open in the user's browser when their links are clicked; choosing
// a tab opens nothing.

#include <QDialog>

class QLabel;
class QTabWidget;

class TfmAbout : public QDialog {
public:
    explicit TfmAbout(QWidget* Parent = nullptr);

    QTabWidget* PageControl() const { return FPageControl; }

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QTabWidget* FPageControl;
    QLabel* FMainImage;
};

// The addresses the about box opens.
QString AboutSiteUrl();
QString WhatsNewUrl();
QString AddIdeaUrl();
