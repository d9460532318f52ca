#pragma once
// The pictures of the main tool window's actions: small SVG drawings in the resource
// ":/tools", rendered into the data module's image list.

#include "widgets/ImageList.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <thread>
#include <vector>

// Renders every tool picture at the list's image size and adds them in image-index order: the
// picture at index N belongs to the action whose image index is N. Indices no action uses, and
// pictures that cannot be read, get a blank transparent image so the later indices stay in place.
// Indices the list already holds are left as they are.
void LoadToolPictures(TVxImageList& List);

// The SVG file FileName drawn antialiased onto a transparent image of Size; a null image when
// the file is missing or is not a valid SVG.
QImage RenderToolPicture(const QString& FileName, QSize Size);

// Renders every tool picture at Size on a thread of its own, started as the object is made, so
// that start-up does its other work meanwhile. While it lives, LoadToolPictures into a list of that
// size takes the pictures from it (waiting for the render under way) instead of drawing them
// again; lists of another size are drawn as before. One at a time; made, used and destroyed on the
// user-interface thread. Joined when this object goes.
class TToolPicturePreload final {
public:
    explicit TToolPicturePreload(QSize Size);
    ~TToolPicturePreload();
    TToolPicturePreload(const TToolPicturePreload&) = delete;
    TToolPicturePreload& operator=(const TToolPicturePreload&) = delete;

    QSize Size() const { return FSize; }
    // Waits for the render; the pictures in the order of their image indices, a null image for a
    // picture that cannot be read.
    const std::vector<QImage>& Wait();

private:
    QSize FSize;
    std::vector<QImage> FImages;
    std::thread FThread;
};
