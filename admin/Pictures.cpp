/*
 * Paints the console's icons and the log-in picture with QPainter onto transparent pixmaps. draw
 * maps each known key to a few shape helpers on a 16 by 16 canvas. adminIcon caches the result for
 * each key, including the null icon of an unknown key, so each picture is painted at most once per
 * run. loginPicture scales its page stack and padlock to the requested size and is not cached.
 */
#include "admin/Pictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace mirl::admin {
namespace {

constexpr int kSize = 16;

// A head circle above a rounded body. x shifts the figure, and scale shrinks the head and the
// body's width while the body's top and height stay fixed.
void person(QPainter& p, const QColor& c, qreal x, qreal scale = 1.0) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(x + 4 * scale, 1, 6 * scale, 6 * scale));
    p.drawRoundedRect(QRectF(x + 2 * scale, 8, 10 * scale, 7), 3, 3);
}

// A tab behind a larger body, both outlined in a darker shade. The half-pixel coordinates put the
// 1-pixel outline on pixel centres, so it stays crisp with antialiasing.
void folder(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawRect(QRectF(1.5, 3.5, 6, 3));
    p.drawRect(QRectF(1.5, 5.5, 13, 9));
}

// Two hands start at the centre: a longer one straight up and a shorter one to the right. Both are
// sized from r, so the small FolTime clock shrinks with its rectangle.
void clock(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(40, 40, 120), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(r);
    const QPointF c = r.center();
    p.drawLine(c, c + QPointF(0, -r.height() * 0.35));
    p.drawLine(c, c + QPointF(r.width() * 0.28, 0));
}

// A red X in the lower right quarter, drawn over another picture.
void cross(QPainter& p) {
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(QPointF(9, 9), QPointF(15, 15));
    p.drawLine(QPointF(15, 9), QPointF(9, 15));
}

QPixmap draw(const QString& key) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == QLatin1String("StarYellow")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten points alternate between an outer radius of 7.5 and an inner radius of 3.2, 36
            // degrees apart starting straight up (-90 degrees). They form a five-pointed star
            // centred at (8, 8.5).
            const qreal r = i % 2 ? 3.2 : 7.5;
            const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
            star << QPointF(8 + r * qCos(a), 8.5 + r * qSin(a));
        }
        p.setPen(QPen(QColor(160, 120, 0), 1));
        p.setBrush(QColor(255, 210, 0));
        p.drawPolygon(star);
    } else if (key == QLatin1String("Auth")) {
        // A round bow on the left, a shaft to the right and two short teeth hanging below the
        // shaft.
        p.setPen(QPen(QColor(120, 90, 0), 1.5));
        p.setBrush(QColor(230, 190, 40));
        p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
        p.drawLine(QPointF(8.5, 8), QPointF(15, 8));
        p.drawLine(QPointF(13, 8), QPointF(13, 11));
        p.drawLine(QPointF(11, 8), QPointF(11, 10));
    } else if (key == QLatin1String("User")) {
        person(p, QColor(40, 100, 190), 1);
    } else if (key == QLatin1String("UserDisabled")) {
        person(p, QColor(150, 150, 150), 1);
        cross(p);
    } else if (key == QLatin1String("Group")) {
        // Two narrowed figures: the lighter one on the right is drawn first, so the darker one on
        // the left overlaps it.
        person(p, QColor(90, 140, 210), 4, 0.8);
        person(p, QColor(40, 100, 190), -1, 0.8);
    } else if (key == QLatin1String("FolEnable")) {
        folder(p, QColor(110, 190, 90));
    } else if (key == QLatin1String("FolDisable")) {
        folder(p, QColor(180, 180, 180));
    } else if (key == QLatin1String("Time")) {
        clock(p, QRectF(1.5, 1.5, 13, 13));
    } else if (key == QLatin1String("TimeX")) {
        clock(p, QRectF(1.5, 1.5, 13, 13));
        cross(p);
    } else if (key == QLatin1String("FolTime")) {
        folder(p, QColor(240, 200, 90));
        // A smaller clock over the folder's lower right.
        clock(p, QRectF(7.5, 7.5, 8, 8));
    } else {
        // An unknown key returns a null pixmap, which adminIcon turns into an empty icon.
        return {};
    }
    return pm;
}

} // namespace

QIcon adminIcon(const QString& key) {
    // The cache is a function-local static, filled the first time each key is asked for and shared
    // by every caller. Pixmaps can only be made once the GUI application exists.
    static QHash<QString, QIcon> cache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QPixmap pm = draw(key);
        // An unknown key is cached too, as a null QIcon, so it is never drawn twice.
        it = cache.insert(key, pm.isNull() ? QIcon() : QIcon(pm));
    }
    return *it;
}

QPixmap loginPicture(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A padlock over a stack of pages.
    p.setPen(QPen(QColor(90, 90, 110), 1));
    // Three pages are drawn from back (offset 8) to front (offset 0); only the front page is
    // white.
    for (int i = 2; i >= 0; --i) {
        p.setBrush(i ? QColor(235, 235, 240) : Qt::white);
        p.drawRect(QRectF(width * 0.08 + i * 4, height * 0.1 + i * 4, width * 0.6, height * 0.75));
    }
    const QRectF body(width * 0.35, height * 0.5, width * 0.55, height * 0.4);
    QPainterPath shackle;
    // The shackle is a rounded rectangle centred over the body and rising 70% of the body's height
    // above it. The body, drawn afterwards, covers its lower part.
    shackle.addRoundedRect(QRectF(body.left() + body.width() * 0.2, body.top() - body.height() * 0.7,
                                  body.width() * 0.6, body.height()),
                           body.width() * 0.3, body.width() * 0.3);
    // The shackle's pen is 6% of the width, but never thinner than 2.
    p.setPen(QPen(QColor(120, 120, 130), qMax(2.0, width * 0.06)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(230, 190, 40));
    p.drawRoundedRect(body, 3, 3);
    return pm;
}

} // namespace mirl::admin
