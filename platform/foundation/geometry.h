#pragma once
// Points, sizes and rectangles, in the device's points (Qt logical pixels on the desktop).

struct CGPoint {
    double x = 0;
    double y = 0;
};

struct CGSize {
    double width = 0;
    double height = 0;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

constexpr CGPoint CGPointMake(double x, double y) { return CGPoint{x, y}; }
constexpr CGSize CGSizeMake(double width, double height) { return CGSize{width, height}; }
constexpr CGRect CGRectMake(double x, double y, double width, double height) {
    return CGRect{CGPoint{x, y}, CGSize{width, height}};
}
inline constexpr CGRect CGRectZero{};

constexpr double CGRectGetMinX(const CGRect& r) { return r.origin.x; }
constexpr double CGRectGetMinY(const CGRect& r) { return r.origin.y; }
constexpr double CGRectGetMidX(const CGRect& r) { return r.origin.x + r.size.width / 2; }
constexpr double CGRectGetMidY(const CGRect& r) { return r.origin.y + r.size.height / 2; }
constexpr double CGRectGetMaxX(const CGRect& r) { return r.origin.x + r.size.width; }
constexpr double CGRectGetMaxY(const CGRect& r) { return r.origin.y + r.size.height; }
// Whether `p` lies in `r` (the left and top edges in, the right and bottom edges out).
constexpr bool CGRectContainsPoint(const CGRect& r, const CGPoint& p) {
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < CGRectGetMaxX(r) &&
           p.y < CGRectGetMaxY(r);
}
constexpr bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}
