/*
 * Draws the program's pictures with QPainter, so no image is loaded from a file: the product
 * picture on a diagonal gradient, and the toolbar icons. toolbarIcon takes a picture from the
 * application style for the keys the style covers and paints a small 32-pixel drawing for the
 * others. It then adds a faded copy at several sizes as the disabled look. With no application
 * style, or for a key that neither source knows, the result is a null icon.
 */
#include "windowhost/Artwork.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace mirl::windowhost {

QPixmap productPicture(int width, int height, const QString& title) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    // The gradient runs along the diagonal, from dark blue at the top-left corner to light blue at
    // the bottom-right.
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1f, 0x3b, 0x6d));
    g.setColorAt(1, QColor(0x6a, 0x9a, 0xd0));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    // Faint 45-degree stripes 14 pixels apart. Starting at x = -height lets the first lines enter
    // through the left edge, so the stripes cover the whole picture.
    for (int x = -height; x < width; x += 14)
        p.drawLine(x, height, x + height, 0);
    QFont f = p.font();
    f.setBold(true);
    // The title size grows with the height but never drops below 12 pixels: a picture 200 pixels
    // high gets 40-pixel text.
    f.setPixelSize(qMax(12, height / 5));
    p.setFont(f);
    p.setPen(Qt::white);
    // The title box loses its bottom quarter, so the title sits above the middle; at height 200 it
    // is centred at y 75.
    p.drawText(pm.rect().adjusted(12, 0, -12, -height / 4), Qt::AlignLeft | Qt::AlignVCenter, title);
    f.setBold(false);
    f.setPixelSize(qMax(9, height / 12));
    p.setFont(f);
    // The subtitle band runs from a third of the height down to an eighth above the bottom, so it
    // falls below the title.
    p.drawText(pm.rect().adjusted(14, height / 3, -12, -height / 8), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Document imaging and management"));
    return pm;
}

namespace {

// A small drawn picture for the buttons the style has no picture for.
QIcon drawn(const QString& key) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2b, 0x4a, 0x7a);
    p.setPen(QPen(ink, 2.5));
    p.setBrush(Qt::NoBrush);
    // Print: the paper coming in at the top, the printer body, and a white sheet out in front.
    if (key == QLatin1String("Print")) {
        p.drawRect(9, 4, 14, 9);
        p.setBrush(QColor(0xd8, 0xe0, 0xec));
        p.drawRoundedRect(4, 12, 24, 11, 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(9, 19, 14, 9);
    } else if (key == QLatin1String("Annotate")) {
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 24, 24, 8);
        p.setPen(QPen(QColor(0xe0, 0xb0, 0x20), 3));
        p.drawLine(5, 28, 27, 28);
    } else if (key == QLatin1String("ZoomIn") || key == QLatin1String("ZoomOut")) {
        p.drawEllipse(QRectF(5, 5, 16, 16));
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(19, 19, 27, 27);
        p.setPen(QPen(ink, 2));
        p.drawLine(9, 13, 17, 13);
        if (key == QLatin1String("ZoomIn")) p.drawLine(13, 9, 13, 17);
    } else if (key == QLatin1String("Calendar")) {
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::white);
        p.drawRect(5, 7, 22, 20);
        p.fillRect(QRectF(5, 7, 22, 6), ink);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                p.fillRect(QRectF(8 + c * 5, 15 + r * 4, 3, 2), ink);
    } else {
        // A lettered badge: the outside systems.
        p.setBrush(QColor(0xe8, 0xee, 0xf6));
        p.drawRoundedRect(3, 3, 26, 26, 5, 5);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(13);
        p.setFont(f);
        // Any key not named here gets "DS", so the "Docushare" key that pictureOf sends also gets
        // this badge.
        const QString letters = key == QLatin1String("iManage")      ? QStringLiteral("iM")
                                : key == QLatin1String("Workflow")   ? QStringLiteral("WF")
                                : key == QLatin1String("MirlVault")  ? QStringLiteral("MV")
                                : key == QLatin1String("SharePoint") ? QStringLiteral("SP")
                                                                     : QStringLiteral("DS");
        p.drawText(QRect(3, 3, 26, 26), Qt::AlignCenter, letters);
    }
    return QIcon(pm);
}

// The picture of a button that is off: grey and faint, so that it reads as
// off whatever its colours (a grey picture greyed by the style looks the
// same as when it is on).
QPixmap faded(const QPixmap& on) {
    QImage img = on.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // The grey lands in 128 to 255, so every pixel turns light: a grey of 100 becomes 178.
            // Alpha keeps two fifths, so 255 becomes 102.
            const int grey = 128 + qGray(p) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(p) * 2 / 5);
        }
    }
    return QPixmap::fromImage(img);
}

// The icon with its own pictures for the button that is off.
QIcon withOffLook(const QIcon& icon) {
    // A null icon stays null, so a key with no picture still gives no picture.
    if (icon.isNull()) return icon;
    QIcon out;
    // Sizes the icon cannot give are skipped; each other size gets a normal pixmap and a faded
    // disabled one.
    for (int size : {16, 22, 24, 32, 48}) {
        const QPixmap on = icon.pixmap(QSize(size, size), QIcon::Normal);
        if (on.isNull()) continue;
        out.addPixmap(on, QIcon::Normal);
        out.addPixmap(faded(on), QIcon::Disabled);
    }
    return out;
}

QIcon pictureOf(const QString& key) {
    QStyle* st = QApplication::style();
    // With no application style there is nothing to take pictures from, so the icon is null.
    if (!st) return {};
    if (key == QLatin1String("AddFolder")) return st->standardIcon(QStyle::SP_FileDialogNewFolder);
    if (key == QLatin1String("Select")) return st->standardIcon(QStyle::SP_DirOpenIcon);
    if (key == QLatin1String("Search")) return st->standardIcon(QStyle::SP_FileDialogContentsView);
    if (key == QLatin1String("DocuShare")) return st->standardIcon(QStyle::SP_DriveNetIcon);
    if (key == QLatin1String("SharePoint2")) return st->standardIcon(QStyle::SP_ArrowUp);
    if (key == QLatin1String("PreviousPage")) return st->standardIcon(QStyle::SP_ArrowBack);
    if (key == QLatin1String("NextPage")) return st->standardIcon(QStyle::SP_ArrowForward);
    if (key == QLatin1String("RotateRight")) return st->standardIcon(QStyle::SP_BrowserReload);
    if (key == QLatin1String("RotateLeft")) {
        // The turning arrow, mirrored.
        const QPixmap right = st->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32);
        // mirrored(true, false) flips the picture left to right only, so the RotateRight arrow
        // turns the other way.
        return QIcon(QPixmap::fromImage(right.toImage().mirrored(true, false)));
    }
    for (const char* k : {"Print", "Annotate", "ZoomIn", "ZoomOut", "Docushare",
                          "iManage", "SharePoint", "Workflow", "MirlVault", "Calendar"})
        if (key == QLatin1String(k)) return drawn(key);
    // Any other key gets a null icon.
    return {};
}

} // namespace

QIcon toolbarIcon(const QString& key) {
    return withOffLook(pictureOf(key));
}

} // namespace mirl::windowhost
