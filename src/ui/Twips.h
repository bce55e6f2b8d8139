#pragma once

#include <QRect>
#include <QSize>

class QScreen;

// Window design units: a twip is 1/1440 inch. Converted to pixels through the screen's
// logical DPI, so a design that was 15 twips to the pixel at 96 DPI keeps its proportions.
class Twips
{
public:
    // The primary screen's DPI; 96 when there is no screen.
    Twips();
    explicit Twips(const QScreen* screen);
    Twips(double dpiX, double dpiY) : m_dpiX(dpiX), m_dpiY(dpiY) {}

    int x(int twips) const;
    int y(int twips) const;
    QSize size(int width, int height) const { return {x(width), y(height)}; }
    QRect rect(int left, int top, int width, int height) const
    {
        return {x(left), y(top), x(width), y(height)};
    }

private:
    double m_dpiX = 96;
    double m_dpiY = 96;
};
