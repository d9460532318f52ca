/*
 * Declares one form per kind of annex page, all on the same pattern: the form borrows its page by
 * reference, answers it through Model and redraws its controls from it in UpdateControls. The page
 * must outlive the form, and after the page has been changed from outside UpdateControls has to be
 * called.
 */
#pragma once
// The annex pages of a schema-04 plan: image files of one section, the conclusion, the input
// data, the nodal point schemes and the appendix, each over its state (Annex4Pages.h).

#include "Annex4Pages.h"
#include "Lists4.h"

#include "cadastre/FormAbstract.h"

// Forward declarations suffice, since the header only holds pointers to these widgets.
class QPlainTextEdit;
class QTabWidget;

class TFormAppliedFile4 : public TFormAbstract {
    Q_OBJECT
public:
    TFormAppliedFile4(TAppliedFile4Page& Page, const QString& Caption, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override { ImageList->ShowRows(); }
    TImageListBox* ImageList;

private:
    // A reference, not a copy: the list box works on this page's files, and the form cannot be
    // pointed at another page later.
    TAppliedFile4Page& FPage;
};

class TFormConclusion4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormConclusion4(TConclusion4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;
    QPlainTextEdit* MemoConclusion;

private:
    TConclusion4Page& FPage;
};

class TFormInputData4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormInputData4(TInputData4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;
    QTabWidget* PageControlMain;
    TDocumentListBox* Documents;
    // UpdateControls in the .cpp names these grids one by one, so a new grid must be added there
    // as well.
    TTextGridBox *Geodesic, *Survey, *Realty, *SubParcels;

private:
    TInputData4Page& FPage;
};

class TFormNodalPointSchemes4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormNodalPointSchemes4(TNodalPointSchemes4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;
    TTextGridBox* Points;
    TImageListBox* ImageList;

private:
    TNodalPointSchemes4Page& FPage;
};

class TFormAppendix4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormAppendix4(TAppendix4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override { Documents->ShowRows(); }
    TDocumentListBox* Documents;

private:
    TAppendix4Page& FPage;
};
