// Conversions between the model's texts and icons and Qt's strings and
// pixmaps, and the handling of '&' mnemonics for widgets that draw them
// literally.
#pragma once
#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>

#include "nls/charset.hpp"
#include "resources/resource_module.hpp"

namespace bmx::ui::qt {

// The model's texts come from two sides: the framework's and the resource
// modules' are UTF-8; the administration API's (message texts, names and
// values from the store and the registry files) are bytes in the user's
// character set, the one NLS_LANG names. SetApiCharset names that set for
// the process (nullptr: none, texts are UTF-8 both ways).
void SetApiCharset(const CharsetRow* set);

// A model text for a widget: well-formed UTF-8 (every framework, module and
// ASCII text) as it is, any other text from the API's set.
//   "\xC3\xA4" => "ä";  with WE8ISO8859P1 "Gr\xFC\xDF" => "Grüß", with WE8PC850 "\x84" => "ä"
[[nodiscard]] QString ToQt(std::string_view text);

// What the user typed, for the model: in the API's set when there is one (so a
// name read from the store and typed again is the same bytes, and a character
// the set cannot hold is "?"), else UTF-8.
//   with WE8ISO8859P1 "Grüß" => "Gr\xFC\xDF";  without a set "ä" => "\xC3\xA4"
[[nodiscard]] std::string FromQt(const QString& text);

// "&&" becomes "&", a single '&' (the mnemonic mark) goes.
[[nodiscard]] QString StripMnemonic(const QString& text);
// True when `text` marks a mnemonic (a single '&' before a character).
[[nodiscard]] bool HasMnemonic(const QString& text);

// The module's icon as a pixmap (null pixmap for a null icon).
[[nodiscard]] QPixmap IconPixmap(const res::IconImage* icon);

}  // namespace bmx::ui::qt
