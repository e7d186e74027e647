/*
 * Paints sample pictures with QPainter and returns them as encoded PNG or JPEG bytes in a string,
 * without touching the disk. Each picture function makes an image, paints it from back to front so
 * later shapes cover earlier ones, ends the painter and hands the image to encode. Positions and
 * sizes are mostly fractions of the requested dimensions, so a composition scales with them; y
 * grows downwards, so a smaller y is higher up. The functions share no state, and an empty result
 * means that encoding failed.
 */
#include "generators/stage-demo-device/images.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>

namespace stage {

namespace {

// Saves into a QByteArray through an in-memory device. The result is binary and may hold zero
// bytes, so the string is built from pointer and length instead of as C text.
std::string encode(const QImage& image, ImageFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The 85 is JPEG quality on Qt's 0 to 100 scale; PNG is saved with Qt's default setting.
    bool ok =
        format == ImageFormat::png ? image.save(&buffer, "PNG") : image.save(&buffer, "JPEG", 85);
    if (!ok) return {};
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// QImage leaves new pixels uninitialised, so the fill is what gives areas that a picture never
// paints a defined colour. The format has no alpha, which suits JPEG.
QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Wraps the hue so callers can add offsets freely: 200 + 330 = 530 becomes 170. The remainder
// keeps the sign of a negative hue, which QColor does not accept, so the sum must not be below
// zero.
QColor hsv(int hue, int saturation, int value) {
    return QColor::fromHsv(hue % 360, saturation, value);
}

}  // namespace

// The hue argument shifts the whole palette. With hue 0 the sky runs from 230 (blue) at the top
// through 330 (pink) to 30 (orange) at the horizon.
std::string sunsetPicture(int width, int height, int hue, ImageFormat format) {
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double horizon = height * 0.62;
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, hsv(hue + 230, 160, 110));
    sky.setColorAt(0.6, hsv(hue + 330, 150, 220));
    sky.setColorAt(1, hsv(hue + 30, 200, 255));
    p.fillRect(QRectF(0, 0, width, horizon), sky);

    // The sun is centred on the horizon and must be drawn before the sea, which then hides its
    // lower half.
    QRadialGradient sun(width * 0.62, horizon, height * 0.22);
    sun.setColorAt(0, hsv(hue + 50, 60, 255));
    sun.setColorAt(0.45, hsv(hue + 40, 170, 255));
    sun.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(width * 0.62, horizon), height * 0.22, height * 0.22);

    QLinearGradient sea(0, horizon, 0, height);
    sea.setColorAt(0, hsv(hue + 10, 150, 170));
    sea.setColorAt(1, hsv(hue + 220, 170, 60));
    p.fillRect(QRectF(0, horizon, width, height - horizon), sea);
    // Glints of the sun on the water, shorter towards the horizon.
    p.setBrush(hsv(hue + 45, 110, 255));
    // The square of i spreads the glints further apart towards the viewer. The offset below the
    // horizon, after the fixed 4 pixels, grows from 0 to 64/90 of the sea's depth, while the half
    // width grows from 3% to 12.6% of the picture.
    for (int i = 0; i < 9; ++i) {
        double y = horizon + 4 + i * i * (height - horizon) / 90.0;
        double half = width * (0.03 + 0.012 * i);
        p.drawRect(QRectF(width * 0.62 - half, y, half * 2, 1.5 + i * 0.3));
    }
    p.end();
    return encode(image, format);
}

std::string mountainPicture(int width, int height, ImageFormat format) {
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);

    // One mountain range. base and peak are fractions of the picture height measured from the top,
    // so peak is the smaller number; teeth is the number of summits, and phase varies the valleys
    // between them.
    struct Range {
        QColor color;
        double base;
        double peak;
        int teeth;
        double phase;
        bool snow;
    };
    // Ordered from back to front. Each nearer range has lower summits than the one before, so the
    // farther ones stay visible above it.
    const Range ranges[] = {
        {QColor(120, 135, 165), 0.70, 0.28, 4, 0.3, true},
        {QColor(70, 90, 110), 0.82, 0.42, 5, 0.9, false},
        {QColor(40, 80, 55), 1.00, 0.66, 7, 0.1, false},
    };
    for (const Range& range : ranges) {
        QPolygonF ridge;
        ridge << QPointF(0, height);
        const int steps = range.teeth * 2;
        for (int i = 0; i <= steps; ++i) {
            double x = width * i / static_cast<double>(steps);
            // Odd steps are summits and reach the full height; even steps are valleys at 0.10 to
            // 0.60 of it, varied by the sine. For the first range at height 100, step 1 lies at y
            // = 28 and step 0 at about 52.
            double up = (i % 2) ? 1.0 : 0.35 + 0.25 * std::sin(i * 1.7 + range.phase);
            double y = height * (range.base - (range.base - range.peak) * up);
            ridge << QPointF(x, y);
        }
        ridge << QPointF(width, height);
        p.setBrush(range.color);
        p.drawPolygon(ridge);
        if (range.snow) {
            // Caps on the peaks: ridge points 2, 4, ... are the tops.
            p.setBrush(QColor(245, 248, 252));
            // The bottom left corner is point 0, so step i is stored at i + 1 and summits get even
            // indexes. The last summit is at index steps, and its right neighbour at steps + 1 is
            // still a ridge point, so both lookups stay in range. Each cap runs a quarter of the
            // way down both slopes.
            for (int j = 2; j <= steps; j += 2) {
                QPointF top = ridge[j];
                QPolygonF cap;
                cap << top << top + (ridge[j - 1] - top) * 0.25
                    << top + (ridge[j + 1] - top) * 0.25;
                p.drawPolygon(cap);
            }
        }
    }
    p.end();
    return encode(image, format);
}

std::string flowerPicture(int width, int height, int petals, int hue, ImageFormat format) {
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient background(width / 2.0, height / 2.0, std::max(width, height) * 0.75);
    background.setColorAt(0, QColor(150, 200, 120));
    background.setColorAt(1, QColor(30, 80, 40));
    p.fillRect(image.rect(), background);
    p.setPen(Qt::NoPen);
    const double radius = std::min(width, height) * 0.42;
    // Moves the origin to the centre, so petals can be rotated about it and the heart drawn at (0,
    // 0).
    p.translate(width / 2.0, height / 2.0);
    for (int i = 0; i < petals; ++i) {
        // Saving and restoring keeps the rotations from adding up: with 6 petals the angles are 0,
        // 60, ... 300. The gradient is in the rotated coordinates too, so it runs along each
        // petal. With no petals the loop is skipped and nothing is divided by zero.
        p.save();
        p.rotate(360.0 * i / petals);
        QLinearGradient petal(0, 0, radius, 0);
        petal.setColorAt(0, hsv(hue, 220, 190));
        petal.setColorAt(1, hsv(hue + 15, 120, 255));
        p.setBrush(petal);
        p.drawEllipse(QRectF(radius * 0.1, -radius * 0.18, radius * 0.9, radius * 0.36));
        p.restore();
    }
    // Drawn last, and wider than the gap of 0.1 radius at the centre, so it covers the inner ends
    // of the petals.
    QRadialGradient heart(0, 0, radius * 0.22);
    heart.setColorAt(0, QColor(255, 220, 90));
    heart.setColorAt(1, QColor(190, 120, 20));
    p.setBrush(heart);
    p.drawEllipse(QPointF(0, 0), radius * 0.22, radius * 0.22);
    p.end();
    return encode(image, format);
}

std::string chartPicture(int width, int height, ImageFormat format) {
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double left = width * 0.1, bottom = height * 0.88, top = height * 0.08;
    p.setPen(QPen(QColor(225, 225, 225), 1));
    for (int i = 1; i <= 4; ++i) {
        double y = bottom - (bottom - top) * i / 4.0;
        p.drawLine(QPointF(left, y), QPointF(width * 0.95, y));
    }
    const double values[] = {0.45, 0.72, 0.58, 0.91, 0.66, 0.83};
    const int count = sizeof values / sizeof values[0];
    // Each bar fills 64% of its slot with 18% free on either side. At width 1000 the slots are 850
    // / 6, about 142 pixels, and the bars about 91.
    const double slot = (width * 0.95 - left) / count;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        double h = (bottom - top) * values[i];
        p.setBrush(hsv(200 + i * 25, 170, 220));
        p.drawRoundedRect(QRectF(left + slot * (i + 0.18), bottom - h, slot * 0.64, h), 2, 2);
    }
    // The axes come after the bars so that their lines lie over the bars' feet.
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawLine(QPointF(left, top), QPointF(left, bottom));
    p.drawLine(QPointF(left, bottom), QPointF(width * 0.95, bottom));
    p.end();
    return encode(image, format);
}

std::string homeScreenPicture(int width, int height, ImageFormat format) {
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, width, height);
    wallpaper.setColorAt(0, QColor(40, 30, 90));
    wallpaper.setColorAt(1, QColor(10, 90, 120));
    p.fillRect(image.rect(), wallpaper);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRect(QRectF(0, 0, width, height * 0.03));  // status bar
    const int columns = 4;
    // Icons are sized from the width alone to stay square. The grid ends one full width below its
    // start at 6% of the height, and the dock begins about 0.26 widths above the bottom, so the
    // two stay apart only when the height is at least about 1.35 times the width.
    const double cell = width / static_cast<double>(columns);
    const double icon = cell * 0.64;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < columns; ++column) {
            int index = row * columns + column;
            // Leaves the last place empty, giving 15 icons above the dock.
            if (row == 3 && column == 3) continue;
            QRectF tile(column * cell + (cell - icon) / 2, height * 0.06 + row * cell * 1.12, icon,
                        icon);
            QLinearGradient gloss(tile.topLeft(), tile.bottomLeft());
            gloss.setColorAt(0, hsv(index * 47, 120, 250));
            gloss.setColorAt(1, hsv(index * 47, 220, 180));
            p.setBrush(gloss);
            p.drawRoundedRect(tile, icon * 0.22, icon * 0.22);
        }
    }
    // The dock with four icons.
    p.setBrush(QColor(255, 255, 255, 60));
    QRectF dock(0, height - cell * 1.05, width, cell * 1.05);
    p.drawRect(dock);
    for (int column = 0; column < columns; ++column) {
        QRectF tile(column * cell + (cell - icon) / 2, dock.top() + (dock.height() - icon) / 2,
                    icon, icon);
        p.setBrush(hsv(90 + column * 70, 200, 230));
        p.drawRoundedRect(tile, icon * 0.22, icon * 0.22);
    }
    p.end();
    return encode(image, format);
}

// Uses its own image with an alpha channel instead of canvas, so the corners outside the rounded
// tile stay transparent. The format is fixed to PNG because JPEG cannot store transparency.
std::string appIconPicture(int size, int hue, int glyph) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, hsv(hue, 110, 255));
    tile.setColorAt(1, hsv(hue, 230, 190));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    p.setBrush(Qt::white);
    const double c = size / 2.0, r = size * 0.26;
    // Glyph numbers repeat after four, so 4 draws the page again and 7 the clock.
    switch (glyph % 4) {
        case 0: {  // lines of a page
            p.setBrush(QColor(255, 255, 255, 235));
            p.drawRoundedRect(QRectF(c - r, c - r * 1.2, r * 2, r * 2.4), 2, 2);
            p.setBrush(hsv(hue, 200, 200));
            for (int i = 0; i < 4; ++i)
                p.drawRect(QRectF(c - r * 0.7, c - r * 0.8 + i * r * 0.5, r * 1.4, size * 0.04));
            break;
        }
        case 1:  // a lens
            p.drawEllipse(QPointF(c, c), r, r);
            p.setBrush(hsv(hue, 230, 150));
            p.drawEllipse(QPointF(c, c), r * 0.55, r * 0.55);
            break;
        case 2: {  // a peak
            QPolygonF peak;
            peak << QPointF(c - r * 1.3, c + r) << QPointF(c - r * 0.2, c - r)
                 << QPointF(c + r * 0.4, c) << QPointF(c + r * 0.7, c - r * 0.5)
                 << QPointF(c + r * 1.3, c + r);
            p.drawPolygon(peak);
            break;
        }
        default: {  // a clock face
            p.drawEllipse(QPointF(c, c), r * 1.2, r * 1.2);
            // Lines are drawn with the pen, which was off until here; the hands point to twelve
            // and just past three.
            p.setPen(QPen(hsv(hue, 230, 140), size * 0.05, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c, c), QPointF(c, c - r * 0.85));
            p.drawLine(QPointF(c, c), QPointF(c + r * 0.6, c + r * 0.1));
            break;
        }
    }
    p.end();
    return encode(image, ImageFormat::png);
}

std::string checkerPicture(int size, int hueA, int hueB) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    // At least one pixel, because below size 8 the division gives 0 and the loops would never
    // advance. Sizes not divisible by 8 get extra squares, cut off at the edge: size 100 has
    // squares of 12 and a ninth one showing 4 pixels.
    const int square = std::max(1, size / 8);
    for (int y = 0; y < size; y += square)
        for (int x = 0; x < size; x += square)
            p.fillRect(x, y, square, square,
                       ((x / square + y / square) % 2) ? hsv(hueA, 160, 230) : hsv(hueB, 160, 230));
    p.end();
    return encode(image, ImageFormat::png);
}

}  // namespace stage
