// Text and icon conversions for the Qt backend.
#include "ui/qt/qt_text.hpp"

#include <QImage>

namespace bmx::ui::qt {

QString StripMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

bool HasMnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return true;
    ++i;
  }
  return false;
}

QPixmap IconPixmap(const res::IconImage* icon) {
  if (icon == nullptr || icon->width <= 0 || icon->height <= 0) return {};
  QImage image(icon->width, icon->height, QImage::Format_ARGB32);
  for (int y = 0; y < icon->height; ++y)
    for (int x = 0; x < icon->width; ++x)
      image.setPixel(x, y, icon->pixels[static_cast<std::size_t>(y * icon->width + x)]);
  return QPixmap::fromImage(image);
}

}  // namespace bmx::ui::qt
