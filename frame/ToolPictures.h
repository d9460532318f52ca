#pragma once
// The pictures of the main tool window's actions: small SVG drawings in the resource
// ":/tools", rendered into the data module's image list.

#include "widgets/ImageList.h"

#include <QImage>
#include <QSize>
#include <QString>

// Renders every tool picture at the list's image size and adds them in image-index order: the
// picture at index N belongs to the action whose image index is N. Indices no action uses, and
// pictures that cannot be read, get a blank transparent image so the later indices stay in place.
// Indices the list already holds are left as they are.
void LoadToolPictures(TVxImageList& List);

// The SVG file FileName drawn antialiased onto a transparent image of Size; a null image when
// the file is missing or is not a valid SVG.
QImage RenderToolPicture(const QString& FileName, QSize Size);
