#pragma once
// Annotations of one page: ordered, named groups of marks drawn over the
// page in image-pixel coordinates. They are kept in a private tag of the
// page's TIFF directory, so they travel with the file.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

class QPainter;

namespace mirl::imaging {

enum class MarkKind {
    FilledRect,
    HollowRect,
    Line,        // points[0] to points[1]
    Freehand,    // through all points
    Highlighter, // translucent filled rect that keeps what is under it readable
    Text,        // typed text in rect (wrapped), or from its corner when it has no size
    Note,        // attached note: filled rect with text
};

struct MarkFont {
    QString family = QStringLiteral("Arial");
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;

    // Points are drawn at 96 per 72 pixels, whatever the page's resolution.
    int pixelSize() const;
    bool operator==(const MarkFont&) const = default;
};

struct Mark {
    MarkKind kind = MarkKind::HollowRect;
    QRect rect;                   // rects, highlighter, text and note
    QList<QPoint> points;         // lines and freehand
    QColor color = Qt::black;     // hollow rect, lines, text, note border and text
    QColor fillColor = Qt::white; // filled rect, highlighter, note background
    int lineWidth = 1;
    QString text; // text and note
    MarkFont font;
    int textAngle = 0; // 0, 90, 180 or 270: text turned with its page

    // The area the mark paints over, in image pixels.
    QRect bounds() const;
    bool operator==(const Mark&) const = default;
};

struct AnnotationGroup {
    QString name;
    QList<Mark> marks;
    bool operator==(const AnnotationGroup&) const = default;
};

class PageAnnotations {
public:
    QList<AnnotationGroup> groups;

    bool isEmpty() const;
    int groupCount() const { return int(groups.size()); }
    // Name of group `index` (from 0); "" when out of range.
    QString groupName(int index) const;
    // Index of the group (names compare without case), -1 when missing.
    int indexOf(const QString& name) const;
    // Adds the mark to the named group, creating the group at the end.
    void add(const QString& group, const Mark& mark);
    // Removes a group and its marks; false when there was none.
    bool removeGroup(const QString& name);

    // The page turned clockwise by 90/180/270 degrees, or mirrored, for a
    // page of the given size before the change.
    void rotate(int degrees, QSize pageSize);
    void flip(Qt::Orientation direction, QSize pageSize);

    // Versioned serialisation kept in the TIFF tag.
    QByteArray serialize() const;
    // Throws MirlError on data it cannot read.
    static PageAnnotations deserialize(const QByteArray& data);

    bool operator==(const PageAnnotations&) const = default;
};

// Which marks a viewer shows over a page, whatever file it shows: none while
// all are hidden, else those of every group not hidden.
struct MarksShown {
    bool any = true;
    QSet<QString> hiddenGroups; // lower-case names

    bool showsGroup(const QString& name) const { return any && !hiddenGroups.contains(name.toLower()); }
    // The page's marks shown, in the order they are drawn.
    QList<Mark> of(const PageAnnotations& page) const;
};

// Paints marks over an image in its own pixel coordinates. Without
// anti-aliasing when `antialias` is false (bilevel pages).
void paintMark(QPainter& painter, const Mark& mark, bool antialias);

// Burns marks into an image of any format and returns an image of the same
// format: bilevel stays bilevel (dark marks black, light marks white), gray
// stays gray, palette keeps its colour table. Pixels outside the marks are
// unchanged.
QImage burnMarks(const QImage& page, const QList<Mark>& marks);

} // namespace mirl::imaging
