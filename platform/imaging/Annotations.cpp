/*
 * Reads and writes one page's annotation groups as compact, versioned JSON, turns and mirrors
 * their geometry along with the page, and paints or burns marks into images. Reading clamps
 * coordinates and falls back to defaults for bad colours and fonts. Malformed JSON, an unknown
 * version or an unknown mark kind throw MirlError through badData. Text marks with an empty rect
 * get their extent from font metrics, and rotate and flip fix that extent into the rect before
 * moving it. burnMarks paints on a 32-bit copy of the page and converts the result back to the
 * page's own format.
 */
#include "platform/imaging/Annotations.h"

#include "platform/base/MirlError.h"

#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirl::imaging {

namespace {

// deserialize accepts versions 1 up to this value, and serialize always writes this value.
constexpr int kFormatVersion = 1;
const QString kAnnotationsSource = QStringLiteral("Imaging");

struct KindName {
    MarkKind kind;
    const char* name;
};
// kindName and kindFrom both search this table, so a MarkKind without an entry here serialises as
// "" and then fails to read back.
constexpr KindName kKindNames[] = {
    {MarkKind::FilledRect, "filledRect"},
    {MarkKind::HollowRect, "hollowRect"},
    {MarkKind::Line, "line"},
    {MarkKind::Freehand, "freehand"},
    {MarkKind::Highlighter, "highlighter"},
    {MarkKind::Text, "text"},
    {MarkKind::Note, "note"},
};

// Returns an empty string for a kind that has no entry in the table.
QString kindName(MarkKind k) {
    for (const auto& n : kKindNames)
        if (n.kind == k) return QLatin1String(n.name);
    return {};
}

// Every read failure in this file goes through here, so callers see one error number and source
// with a differing description.
[[noreturn]] void badData(const QString& what) {
    throw MirlError(321, kAnnotationsSource, QStringLiteral("Unreadable annotations: ") + what);
}

// A missing "kind" reads as "", which matches no name, so it throws like an unknown name does.
MarkKind kindFrom(const QString& s) {
    for (const auto& n : kKindNames)
        if (s == QLatin1String(n.name)) return n.kind;
    badData(QStringLiteral("unknown mark kind \"%1\"").arg(s));
}

QJsonArray rectJson(const QRect& r) {
    // Stored as [x, y, width, height], the order rectFrom reads.
    return {r.x(), r.y(), r.width(), r.height()};
}

// Coordinates, sizes and widths beyond any page (a damaged tag) are brought
// within reach, so that turning, mirroring and drawing cannot overflow.
constexpr int kMaxCoordinate = 1 << 28;

// A missing value, or one that QJsonValue::toInt cannot read as an int, gives 0. Any other value
// is clamped into ±2^28 (268435456).
int coordinate(const QJsonValue& v) {
    return std::clamp(v.toInt(), -kMaxCoordinate, kMaxCoordinate);
}

// Anything other than a four-element array gives a null QRect, so the mark is read with no rect.
QRect rectFrom(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    if (a.size() != 4) return {};
    return QRect(coordinate(a[0]), coordinate(a[1]), coordinate(a[2]), coordinate(a[3]));
}

// Keeps the default when the value is absent, is not a string, or does not parse as a colour.
QColor colourFrom(const QJsonValue& v, const QColor& def) {
    if (!v.isString()) return def;
    const QColor c = QColor::fromString(v.toString());
    return c.isValid() ? c : def;
}

// The size is set in pixels, so text measures and draws the same on every device. Anti-aliasing is
// turned off only for bilevel output.
QFont qfont(const MarkFont& f, bool antialias) {
    QFont font(f.family);
    font.setPixelSize(f.pixelSize());
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeout);
    if (!antialias) font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Word wrap matters only in a sized rect. Without one, textBox measures the text without wrapping
// so that the box fits it.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The box the text is laid out in, before its turn: the mark's rect, or
// the text's own extent from the rect's corner when the rect has no size.
QRect textBox(const Mark& m) {
    // The box is laid out before the turn, so sideways text swaps the rect's sides. For example, a
    // 40x200 rect at 90 degrees gives a 200x40 box.
    const bool turnedSideways = m.textAngle == 90 || m.textAngle == 270;
    if (!m.rect.size().isEmpty())
        return turnedSideways ? QRect(0, 0, m.rect.height(), m.rect.width()) : QRect(QPoint(), m.rect.size());
    // Measured inside a huge rect so that no line wraps. The +1 on each side keeps the last pixel
    // row and column inside the box.
    const QFontMetrics fm(qfont(m.font, true));
    const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, m.text);
    return QRect(0, 0, r.width() + 1, r.height() + 1);
}

// The rect the text covers on the page.
QRect textArea(const Mark& m) {
    // A sized rect is used as it is. Otherwise the measured box goes at the rect's corner, with
    // its sides swapped for sideways text: text measuring 81x15 at 90 degrees covers 15x81.
    if (!m.rect.size().isEmpty()) return m.rect;
    const QRect box = textBox(m);
    const bool sideways = m.textAngle == 90 || m.textAngle == 270;
    return QRect(m.rect.topLeft(), sideways ? box.size().transposed() : box.size());
}

void paintText(QPainter& p, const Mark& m, const QRect& area, bool antialias) {
    p.save();
    p.setFont(qfont(m.font, antialias));
    p.setPen(m.color);
    // Only sized text and notes are clipped to their area. Text placed from a corner draws its
    // full measured extent.
    if (!m.rect.size().isEmpty() || m.kind == MarkKind::Note) p.setClipRect(area);
    QRect box = textBox(m);
    p.translate(area.topLeft());
    // After this translation, the rotate below lands the box inside the area. At 90 degrees the
    // box's origin sits at the area's top-right corner, at 180 at its bottom-right, and at 270 at
    // its bottom-left.
    switch (m.textAngle) {
    case 90:
        p.translate(area.width(), 0);
        break;
    case 180:
        p.translate(area.width(), area.height());
        break;
    case 270:
        p.translate(0, area.height());
        break;
    default:
        break;
    }
    p.rotate(m.textAngle);
    p.drawText(box, kTextFlags, m.text);
    p.restore();
}

// Points are pixel positions, so they turn within size-1. A clockwise quarter turn maps (x, y) to
// (H-1-y, x): on a 100x50 page, (0,0) becomes (49,0).
QPoint turnPoint(QPoint pt, int degrees, QSize size) {
    switch (degrees) {
    case 90:
        return {size.height() - 1 - pt.y(), pt.x()};
    case 180:
        return {size.width() - 1 - pt.x(), size.height() - 1 - pt.y()};
    case 270:
        return {pt.y(), size.width() - 1 - pt.x()};
    default:
        return pt;
    }
}

// Rects turn with their full extent. On a 100x50 page at 90 degrees, (10,5,20,10) becomes (50-15,
// 10, 10, 20) = (35,10,10,20).
QRect turnRect(const QRect& r, int degrees, QSize size) {
    switch (degrees) {
    case 90:
        return {size.height() - (r.y() + r.height()), r.x(), r.height(), r.width()};
    case 180:
        return {size.width() - (r.x() + r.width()), size.height() - (r.y() + r.height()), r.width(),
                r.height()};
    case 270:
        return {r.y(), size.width() - (r.x() + r.width()), r.height(), r.width()};
    default:
        return r;
    }
}

} // namespace

int MarkFont::pixelSize() const {
    // At 96 pixels per 72 points, 12 pt gives 16 px. The result is never below 1 pixel.
    return std::max(1, int(std::lround(pointSize * 96.0 / 72.0)));
}

QRect Mark::bounds() const {
    switch (kind) {
    case MarkKind::Line:
    case MarkKind::Freehand: {
        if (points.isEmpty()) return {};
        // The union of one-pixel rects at each point is grown by half the pen width plus one. A
        // width of 5 gives a growth of (5+1)/2+1 = 4 on every side.
        QRect r(points.first(), QSize(1, 1));
        for (const auto& p : points)
            r = r.united(QRect(p, QSize(1, 1)));
        const int grow = (std::max(1, lineWidth) + 1) / 2 + 1;
        return r.adjusted(-grow, -grow, grow, grow);
    }
    case MarkKind::Text:
        return textArea(*this);
    default:
        return rect;
    }
}

// A group without marks still counts, so a page that holds only empty named groups is not empty.
bool PageAnnotations::isEmpty() const {
    for (const auto& g : groups)
        if (!g.marks.isEmpty()) return false;
    return groups.isEmpty();
}

QString PageAnnotations::groupName(int index) const {
    return index >= 0 && index < groups.size() ? groups[index].name : QString();
}

// The first match wins. Two groups whose names differ only in case cannot be told apart here.
int PageAnnotations::indexOf(const QString& name) const {
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// A new group keeps the name's case as it was given. Later lookups ignore case.
void PageAnnotations::add(const QString& group, const Mark& mark) {
    int i = indexOf(group);
    if (i < 0) {
        groups.append(AnnotationGroup{group, {}});
        i = int(groups.size()) - 1;
    }
    groups[i].marks.append(mark);
}

bool PageAnnotations::removeGroup(const QString& name) {
    const int i = indexOf(name);
    if (i < 0) return false;
    groups.removeAt(i);
    return true;
}

// Groups and their marks keep their stored order, so later marks are drawn over earlier ones.
QList<Mark> MarksShown::of(const PageAnnotations& page) const {
    QList<Mark> shown;
    for (const AnnotationGroup& g : page.groups)
        if (showsGroup(g.name)) shown += g.marks;
    return shown;
}

void PageAnnotations::rotate(int degrees, QSize pageSize) {
    // Normalises the angle first: -90 becomes 270 and 450 becomes 90. Zero, and any angle that is
    // not a right angle, change nothing.
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees % 90 != 0 || degrees == 0) return;
    for (auto& g : groups)
        for (auto& m : g.marks) {
            // An empty rect carries only a corner. The text's extent is fixed into the rect first,
            // so that the turned rect covers the same text.
            if (m.kind == MarkKind::Text && m.rect.size().isEmpty()) m.rect = textArea(m);
            m.rect = turnRect(m.rect, degrees, pageSize);
            for (auto& p : m.points)
                p = turnPoint(p, degrees, pageSize);
            // The text turns with the page. For example, 270 plus 90 gives 0.
            m.textAngle = (m.textAngle + degrees) % 360;
        }
}

// Mirroring moves the marks but leaves textAngle as it is.
void PageAnnotations::flip(Qt::Orientation direction, QSize pageSize) {
    const bool h = direction == Qt::Horizontal;
    for (auto& g : groups)
        for (auto& m : g.marks) {
            if (m.kind == MarkKind::Text && m.rect.size().isEmpty()) m.rect = textArea(m);
            // As when turning, rects mirror with their full extent and points within size-1.
            if (h)
                m.rect.moveLeft(pageSize.width() - (m.rect.x() + m.rect.width()));
            else
                m.rect.moveTop(pageSize.height() - (m.rect.y() + m.rect.height()));
            for (auto& p : m.points) {
                if (h)
                    p.setX(pageSize.width() - 1 - p.x());
                else
                    p.setY(pageSize.height() - 1 - p.y());
            }
        }
}

QByteArray PageAnnotations::serialize() const {
    QJsonArray gs;
    for (const auto& g : groups) {
        QJsonArray ms;
        for (const auto& m : g.marks) {
            // Every field, so a mark reads back exactly as it was set.
            QJsonArray pts;
            for (const auto& p : m.points)
                pts.append(QJsonArray{p.x(), p.y()});
            const QJsonObject font{{QStringLiteral("family"), m.font.family},
                                   {QStringLiteral("size"), m.font.pointSize},
                                   {QStringLiteral("bold"), m.font.bold},
                                   {QStringLiteral("italic"), m.font.italic},
                                   {QStringLiteral("underline"), m.font.underline},
                                   {QStringLiteral("strikeout"), m.font.strikeout}};
            const QJsonObject o{{QStringLiteral("kind"), kindName(m.kind)},
                                {QStringLiteral("rect"), rectJson(m.rect)},
                                {QStringLiteral("points"), pts},
                                {QStringLiteral("color"), m.color.name(QColor::HexArgb)},
                                {QStringLiteral("fill"), m.fillColor.name(QColor::HexArgb)},
                                {QStringLiteral("width"), m.lineWidth},
                                {QStringLiteral("text"), m.text},
                                {QStringLiteral("font"), font},
                                {QStringLiteral("angle"), m.textAngle}};
            ms.append(o);
        }
        gs.append(QJsonObject{{QStringLiteral("name"), g.name}, {QStringLiteral("marks"), ms}});
    }
    const QJsonObject root{{QStringLiteral("version"), kFormatVersion}, {QStringLiteral("groups"), gs}};
    // Compact output keeps the stored tag small.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

PageAnnotations PageAnnotations::deserialize(const QByteArray& data) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    // Malformed JSON, or a root that is not an object, throws.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) badData(pe.errorString());
    const QJsonObject root = doc.object();
    // A missing version reads as 0 and is refused.
    const int version = root.value(QStringLiteral("version")).toInt(0);
    if (version < 1 || version > kFormatVersion)
        badData(QStringLiteral("format version %1 is not known here").arg(version));
    PageAnnotations result;
    // Missing "groups" or "marks" arrays read as empty. An entry that is not an object reads as an
    // empty object, so a mark entry of that kind throws for its missing kind.
    for (const auto& gv : root.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject go = gv.toObject();
        AnnotationGroup g;
        g.name = go.value(QStringLiteral("name")).toString();
        for (const auto& mv : go.value(QStringLiteral("marks")).toArray()) {
            const QJsonObject o = mv.toObject();
            Mark m;
            m.kind = kindFrom(o.value(QStringLiteral("kind")).toString());
            m.rect = rectFrom(o.value(QStringLiteral("rect")));
            for (const auto& pv : o.value(QStringLiteral("points")).toArray()) {
                const QJsonArray p = pv.toArray();
                // Point entries that are not pairs are skipped, and the remaining points keep
                // their order.
                if (p.size() == 2) m.points.append(QPoint(coordinate(p[0]), coordinate(p[1])));
            }
            m.color = colourFrom(o.value(QStringLiteral("color")), m.color);
            m.fillColor = colourFrom(o.value(QStringLiteral("fill")), m.fillColor);
            // A missing width reads as 1. Any width is clamped to 1 through 2^28.
            m.lineWidth = std::clamp(o.value(QStringLiteral("width")).toInt(1), 1, kMaxCoordinate);
            m.text = o.value(QStringLiteral("text")).toString();
            const QJsonObject f = o.value(QStringLiteral("font")).toObject();
            // Without a font object, the Mark's default font stays. With one, a missing family or
            // size keeps its default, and missing style flags read as false.
            if (!f.isEmpty()) {
                m.font.family = f.value(QStringLiteral("family")).toString(m.font.family);
                m.font.pointSize = f.value(QStringLiteral("size")).toDouble(m.font.pointSize);
                m.font.bold = f.value(QStringLiteral("bold")).toBool();
                m.font.italic = f.value(QStringLiteral("italic")).toBool();
                m.font.underline = f.value(QStringLiteral("underline")).toBool();
                m.font.strikeout = f.value(QStringLiteral("strikeout")).toBool();
            }
            m.textAngle = o.value(QStringLiteral("angle")).toInt(0) % 360;
            g.marks.append(m);
        }
        result.groups.append(g);
    }
    return result;
}

void paintMark(QPainter& p, const Mark& m, bool antialias) {
    p.save();
    // The save and restore around the switch keep these hints, and the Multiply mode of
    // highlighters, from reaching later marks.
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    switch (m.kind) {
    case MarkKind::FilledRect:
        p.fillRect(m.rect, m.fillColor);
        break;
    case MarkKind::HollowRect: {
        // Drawn inside the rect, so the mark never reaches past it.
        const int w =
            std::min({std::max(1, m.lineWidth), (m.rect.width() + 1) / 2, (m.rect.height() + 1) / 2});
        // The width is capped at half of each side. For example, a width of 10 on a 6x30 rect
        // gives 3, which fills the rect completely.
        const QRect r = m.rect;
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), m.color);
        p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), m.color);
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), m.color);
        p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), m.color);
        break;
    }
    case MarkKind::Line:
    case MarkKind::Freehand: {
        if (m.points.isEmpty()) break;
        p.setPen(QPen(m.color, std::max(1, m.lineWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A single point draws as a dot. A Line joins only its first and last points, whatever
        // lies between them.
        if (m.points.size() == 1)
            p.drawPoint(m.points.first());
        else if (m.kind == MarkKind::Line)
            p.drawLine(m.points.first(), m.points.last());
        else
            p.drawPolyline(m.points.constData(), int(m.points.size()));
        break;
    }
    case MarkKind::Highlighter:
        // Multiplying keeps dark print dark under the colour.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(m.rect, m.fillColor);
        break;
    case MarkKind::Text:
        paintText(p, m, textArea(m), antialias);
        break;
    case MarkKind::Note: {
        p.fillRect(m.rect, m.fillColor);
        p.setPen(QPen(m.color, 1));
        p.setBrush(Qt::NoBrush);
        // Shrunk by one pixel, because a 1-pixel pen outline of a rect covers one pixel more on
        // the right and bottom.
        p.drawRect(m.rect.adjusted(0, 0, -1, -1));
        // The margin is up to 4 pixels, and a quarter of the width for narrow notes: a
        // 10-pixel-wide note gets 2.
        const int margin = std::min(4, m.rect.width() / 4);
        paintText(p, m, m.rect.adjusted(margin, margin, -margin, -margin), antialias);
        break;
    }
    }
    p.restore();
}

QImage burnMarks(const QImage& page, const QList<Mark>& marks) {
    // With nothing to draw, the page itself is returned, in its own format.
    if (marks.isEmpty() || page.isNull()) return page;
    // Bilevel pages are painted without anti-aliasing, so mark edges have no in-between shades for
    // the conversion back to threshold.
    const bool bilevel = page.depth() == 1;
    // Painting happens on a 32-bit copy, with premultiplied alpha kept when the page has an alpha
    // channel.
    QImage canvas = page.convertToFormat(page.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        for (const auto& m : marks)
            paintMark(p, m, !bilevel);
    }
    QImage out;
    switch (page.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        // Nearest colour of the page's own table: dark marks become black
        // on a bilevel page, light ones white.
        out = canvas.convertToFormat(page.format(), page.colorTable(), Qt::ThresholdDither);
        break;
    default:
        // Gray and colour formats convert straight back to the page's format.
        out = canvas.convertToFormat(page.format());
        break;
    }
    // Set explicitly on the result, so the burned page reports the same resolution as the page it
    // came from.
    out.setDotsPerMeterX(page.dotsPerMeterX());
    out.setDotsPerMeterY(page.dotsPerMeterY());
    return out;
}

} // namespace mirl::imaging
