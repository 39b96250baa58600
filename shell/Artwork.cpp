/*
 * Draws a product banner at any size and maps toolbar keys to the current style's standard icons.
 */
#include "shell/Artwork.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace mirl::shell {

QPixmap productPicture(int width, int height, const QString& title) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1f, 0x3b, 0x6d));
    g.setColorAt(1, QColor(0x6a, 0x9a, 0xd0));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    // Diagonal stripes are drawn every 14 pixels, each rising at 45 degrees from the bottom edge.
    // They start one height to the left, so the first stripe runs from (-height, height) to the
    // top-left corner.
    for (int x = -height; x < width; x += 14)
        p.drawLine(x, height, x + height, 0);
    QFont f = p.font();
    f.setBold(true);
    // The title's pixel size is a fifth of the height, but never less than 12. A 100-pixel-high
    // picture gets 20 and a 40-pixel one gets 12.
    f.setPixelSize(qMax(12, height / 5));
    p.setFont(f);
    p.setPen(Qt::white);
    // The title is centred vertically in the area above the bottom quarter, with 12 pixels of
    // margin at each side.
    p.drawText(pm.rect().adjusted(12, 0, -12, -height / 4), Qt::AlignLeft | Qt::AlignVCenter, title);
    f.setBold(false);
    f.setPixelSize(qMax(9, height / 12));
    p.setFont(f);
    p.drawText(pm.rect().adjusted(14, height / 3, -12, -height / 8), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Document imaging and management"));
    return pm;
}

QIcon toolbarIcon(const QString& key) {
    QStyle* st = QApplication::style();
    // Without an application style, every key gets an empty icon, just as an unknown key does.
    if (!st) return {};
    if (key == QLatin1String("AddFolder")) return st->standardIcon(QStyle::SP_FileDialogNewFolder);
    if (key == QLatin1String("Select")) return st->standardIcon(QStyle::SP_DirOpenIcon);
    if (key == QLatin1String("Search")) return st->standardIcon(QStyle::SP_FileDialogContentsView);
    if (key == QLatin1String("DocuShare")) return st->standardIcon(QStyle::SP_DriveNetIcon);
    if (key == QLatin1String("SharePoint2")) return st->standardIcon(QStyle::SP_ArrowUp);
    return {};
}

} // namespace mirl::shell
