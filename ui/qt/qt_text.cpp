// Text and icon conversions for the Qt backend.
#include "ui/qt/qt_text.hpp"

#include <QImage>

#include "nls/charset_convert.hpp"
#include "platform/text.hpp"

namespace bmx::ui::qt {
namespace {

// Converts texts between the model's bytes and Qt strings, handles '&' marks and turns icon pixels
// into pixmaps. Both text directions read this one process-wide pointer; the row is not copied, so
// it must outlive its use.
const CharsetRow* api_charset = nullptr;

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void SetApiCharset(const CharsetRow* set) { api_charset = set; }

QString ToQt(std::string_view text) {
  // Valid UTF-8 wins even when a set is named, so only other bytes are converted.
  if (api_charset == nullptr || valid_utf8(text)) return FromUtf8(text);
  return FromUtf8(text_to_utf8(text, *api_charset));
}

std::string FromQt(const QString& text) {
  const std::string utf8 = text.toUtf8().toStdString();
  return api_charset != nullptr ? text_from_utf8(utf8, *api_charset) : utf8;
}

QString StripMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // "&&&File" gives "&File": the pair yields one '&', the third is dropped, as is a lone '&'
      // at the end.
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
    // Skips the pair's second half, so "A&&B" has no mnemonic.
    ++i;
  }
  return false;
}

QPixmap IconPixmap(const res::IconImage* icon) {
  if (icon == nullptr || icon->width <= 0 || icon->height <= 0) return {};
  QImage image(icon->width, icon->height, QImage::Format_ARGB32);
  // Row by row: `pixels` must hold width * height values.
  for (int y = 0; y < icon->height; ++y)
    for (int x = 0; x < icon->width; ++x)
      image.setPixel(x, y, icon->pixels[static_cast<std::size_t>(y * icon->width + x)]);
  return QPixmap::fromImage(image);
}

}  // namespace bmx::ui::qt
