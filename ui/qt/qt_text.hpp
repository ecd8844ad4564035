// Conversions between the model's UTF-8 texts and icons and Qt's strings and
// pixmaps, and the handling of '&' mnemonics for widgets that draw them
// literally.
#pragma once
#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>

#include "resources/resource_module.hpp"

namespace bmx::ui::qt {

[[nodiscard]] inline QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] inline std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }

// "&&" becomes "&", a single '&' (the mnemonic mark) goes.
[[nodiscard]] QString StripMnemonic(const QString& text);
// True when `text` marks a mnemonic (a single '&' before a character).
[[nodiscard]] bool HasMnemonic(const QString& text);

// The module's icon as a pixmap (null pixmap for a null icon).
[[nodiscard]] QPixmap IconPixmap(const res::IconImage* icon);

}  // namespace bmx::ui::qt
