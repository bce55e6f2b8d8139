/*
 * Converts twips to pixels through a screen's logical DPI; an axis whose DPI is missing or not
 * positive keeps 96.
 */
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
constexpr double TwipsPerInch = 1440.0;
}

Twips::Twips() : Twips(QGuiApplication::primaryScreen()) {}

Twips::Twips(const QScreen* screen)
{
    if (!screen)
        return;
    if (screen->logicalDotsPerInchX() > 0)
        m_dpiX = screen->logicalDotsPerInchX();
    if (screen->logicalDotsPerInchY() > 0)
        m_dpiY = screen->logicalDotsPerInchY();
}

int Twips::x(int twips) const
{
    // Rounded to the nearest pixel: 1000 twips at 96 DPI is 66.67, so 67.
    return int(std::lround(twips * m_dpiX / TwipsPerInch));
}

int Twips::y(int twips) const
{
    return int(std::lround(twips * m_dpiY / TwipsPerInch));
}
