// Recursive-descent parser of resource scripts (grammar in resource_script.hpp),
// with the range and consistency checks that make a module usable: unique
// numbers, styles that fit their control, icons that exist and are rectangular.
#include "resources/resource_script.hpp"

#include <set>
#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "resources/script_tokens.hpp"

namespace bmx::res {
namespace {

// Parses a script in one pass into a ResourceModule, holding one token of look-ahead in tok_. The
// parser's run picks a rule by keyword, and each rule consumes its own tokens and adds its
// finished item to the module. A rule that fails records its message through fail or fail_at and
// returns false, which every caller passes straight up, so parsing ends at the first error. Icon
// numbers used by controls are collected on the way and checked once the whole script is read.
// parse_resource_script wraps this and empties the module again on failure.
bool keyword_is(const Token& t, std::string_view word) {
  if (t.kind != TokenKind::kWord || t.text.size() != word.size()) return false;
  // Only the token is folded; `word` is compared as it stands, which is why the tables and calls
  // below spell keywords in capitals.
  for (std::size_t i = 0; i < word.size(); ++i)
    if (fold(t.text[i]) != word[i]) return false;
  return true;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEnd: return "the end of the script";
    case TokenKind::kWord: return "'" + t.text + "'";
    case TokenKind::kNumber: return "number " + t.text;
    case TokenKind::kText: return "a text";
    case TokenKind::kComma: return "','";
    case TokenKind::kBar: return "'|'";
    case TokenKind::kError: return t.text;
  }
  return "?";
}

// `captioned` tells control() whether a quoted text and a comma come before the control number.
struct KindInfo {
  std::string_view keyword;
  ControlKind kind;
  bool captioned;
};

constexpr KindInfo kKinds[] = {
    {"LTEXT", ControlKind::kLText, true},           {"CTEXT", ControlKind::kCText, true},
    {"RTEXT", ControlKind::kRText, true},           {"GROUPBOX", ControlKind::kGroupBox, true},
    {"PUSHBUTTON", ControlKind::kPushButton, true}, {"DEFPUSHBUTTON", ControlKind::kDefPushButton, true},
    {"CHECKBOX", ControlKind::kCheckBox, true},     {"RADIOBUTTON", ControlKind::kRadioButton, true},
    {"EDITTEXT", ControlKind::kEdit, false},        {"COMBOBOX", ControlKind::kComboBox, false},
    {"LISTBOX", ControlKind::kListBox, false},      {"FRAME", ControlKind::kFrame, false},
    {"ICON", ControlKind::kIcon, false},
};

class Parser {
 public:
  // Reads the first token at once, so that tok_ holds the next unconsumed token whenever a rule
  // starts.
  explicit Parser(std::string_view script) : tokens_(script) { advance(); }

  bool run(ResourceModule& module) {
    while (tok_.kind != TokenKind::kEnd) {
      if (keyword_is(tok_, "STRINGTABLE")) {
        advance();
        if (!string_table(module)) return false;
      } else if (tok_.kind == TokenKind::kNumber) {
        // A copy, because advance() overwrites tok_ and the rule still needs the number and its
        // line for range and duplicate messages.
        const Token id = tok_;
        advance();
        if (keyword_is(tok_, "DIALOG")) {
          advance();
          if (!dialog(id, module)) return false;
        } else if (keyword_is(tok_, "ICON")) {
          advance();
          if (!icon(id, module)) return false;
        } else {
          return fail("expected DIALOG or ICON after " + id.text + ", found " + describe(tok_));
        }
      } else {
        return fail("expected STRINGTABLE or a number starting a DIALOG or ICON, found " + describe(tok_));
      }
    }
    // Catches scripts that parse but hold nothing, such as an empty one or a lone STRINGTABLE
    // BEGIN END.
    if (module.strings().empty() && module.dialogs().empty() && module.icons().empty())
      return fail_at(tok_.line, "the script defines no resources");
    // Icon controls may name icons defined further down; check them at the end.
    for (const auto& [number, line] : icon_uses_)
      if (module.icon(number) == nullptr) return fail_at(line, "icon " + std::to_string(number) + " is not defined");
    return true;
  }

  ScriptError error;

 private:
  void advance() { tok_ = tokens_.next(); }

  bool fail(std::string message) { return fail_at(tok_.line, std::move(message)); }
  // Returns false in both cases so that callers can write `return fail_at(...)`. As tok_ is
  // already one token ahead, a tokenizer error there also replaces a message about an earlier
  // line: a repeated string number followed by a stray character is reported as the stray
  // character.
  bool fail_at(int line, std::string message) {
    if (tok_.kind == TokenKind::kError) {  // the tokenizer's own message wins
      error.line = tok_.line;
      error.message = tok_.text;
    } else {
      error.line = line;
      error.message = std::move(message);
    }
    return false;
  }

  bool expect_comma(std::string_view after) {
    if (tok_.kind != TokenKind::kComma) return fail("expected ',' after " + std::string(after) + ", found " + describe(tok_));
    advance();
    return true;
  }

  bool expect_word(std::string_view word) {
    if (!keyword_is(tok_, word)) return fail("expected " + std::string(word) + ", found " + describe(tok_));
    advance();
    return true;
  }

  // A number within [lo, hi]; `what` names it in messages.
  bool number(std::string_view what, std::int64_t lo, std::int64_t hi, int& out) {
    // Both checks come before advance(), so the message carries the line of the offending number,
    // and `out` is written only on success. The range is tested on the wide value, before the cast
    // to int can lose anything.
    if (tok_.kind != TokenKind::kNumber) return fail("expected " + std::string(what) + ", found " + describe(tok_));
    if (tok_.value < lo || tok_.value > hi)
      return fail(std::string(what) + " " + tok_.text + " is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    out = static_cast<int>(tok_.value);
    advance();
    return true;
  }

  bool text(std::string_view what, std::string& out) {
    if (tok_.kind != TokenKind::kText) return fail("expected " + std::string(what) + " in quotes, found " + describe(tok_));
    out = tok_.text;
    advance();
    return true;
  }

  // x "," y "," width "," height, the width and height at least `least_side`.
  bool rect(int& x, int& y, int& cx, int& cy, int least_side) {
    // No comma is consumed after the height: in a control it announces the styles, while a dialog
    // goes on with its clauses.
    return number("x", -32768, 32767, x) && expect_comma("x") && number("y", -32768, 32767, y) && expect_comma("y") &&
           number("width", least_side, 32767, cx) && expect_comma("width") &&
           number("height", least_side, 32767, cy);
  }

  // word { "|" word }, each looked up in `table`.
  template <std::size_t N>
  bool styles(const std::pair<std::string_view, unsigned> (&table)[N], unsigned& out) {
    // Bits are or-ed together, so order and repetition do not matter: SYSMENU | CHILD gives 1 | 4
    // = 5. After a '|' the loop demands another word, so a trailing bar is an error.
    for (;;) {
      if (tok_.kind != TokenKind::kWord) return fail("expected a style, found " + describe(tok_));
      bool known = false;
      for (const auto& [name, bit] : table)
        if (keyword_is(tok_, name)) {
          out |= bit;
          known = true;
        }
      if (!known) return fail("unknown style '" + tok_.text + "'");
      advance();
      if (tok_.kind != TokenKind::kBar) return true;
      advance();
    }
  }

  bool string_table(ResourceModule& module) {
    if (!expect_word("BEGIN")) return false;
    while (!keyword_is(tok_, "END")) {
      // Without this test a missing END would be reported as a missing string number.
      if (tok_.kind == TokenKind::kEnd) return fail("STRINGTABLE is missing its END");
      // Taken before number() moves on, so that a duplicate is reported at its own entry and not
      // at the token after it.
      const int line = tok_.line;
      int id = 0;
      std::string value;
      if (!number("string number", 0, 65535, id)) return false;
      if (tok_.kind == TokenKind::kComma) advance();
      if (!text("the string", value)) return false;
      if (!module.add_string(id, std::move(value))) return fail_at(line, "string " + std::to_string(id) + " is defined twice");
    }
    advance();
    return true;
  }

  bool dialog(const Token& id_token, ResourceModule& module) {
    DialogTemplate d;
    const int line = id_token.line;
    // The number was consumed by run() before the kind of resource was known, so its range is
    // checked here and not through number().
    if (id_token.value < 1 || id_token.value > 65535)
      return fail_at(line, "dialog number " + id_token.text + " is out of range 1..65535");
    d.id = static_cast<int>(id_token.value);
    if (!rect(d.x, d.y, d.cx, d.cy, 1)) return false;
    static constexpr std::pair<std::string_view, unsigned> kDialogStyles[] = {
        {"SYSMENU", kDialogSysMenu},         {"MINIMIZEBOX", kDialogMinimizeBox}, {"CHILD", kDialogChild},
        {"THICKFRAME", kDialogThickFrame}, {"MAXIMIZEBOX", kDialogMaximizeBox}};
    // CAPTION, FONT and STYLE may come in any order, each at most once; these flags catch a repeat
    // even when the first caption was an empty text.
    bool caption = false, font = false, style = false;
    while (!keyword_is(tok_, "BEGIN")) {
      if (keyword_is(tok_, "CAPTION")) {
        if (caption) return fail("CAPTION is given twice");
        caption = true;
        advance();
        if (!text("the caption", d.caption)) return false;
      } else if (keyword_is(tok_, "FONT")) {
        if (font) return fail("FONT is given twice");
        font = true;
        advance();
        if (!number("font size", 1, 72, d.font_points) || !expect_comma("the font size") || !text("the font name", d.font_face))
          return false;
        // An empty face is how a template says that it has no FONT, so a FONT clause may not
        // produce one.
        if (d.font_face.empty()) return fail_at(tok_.line, "the font name is empty");
      } else if (keyword_is(tok_, "STYLE")) {
        if (style) return fail("STYLE is given twice");
        style = true;
        advance();
        if (!styles(kDialogStyles, d.styles)) return false;
      } else {
        return fail("expected CAPTION, FONT, STYLE or BEGIN, found " + describe(tok_));
      }
    }
    advance();
    // Control numbers need to be unique within this dialog only. kUnnamedControl is kept out of
    // the set, so any number of controls may carry -1.
    std::set<int> ids;
    while (!keyword_is(tok_, "END")) {
      if (tok_.kind == TokenKind::kEnd) return fail("dialog " + std::to_string(d.id) + " is missing its END");
      ControlTemplate c;
      if (!control(c)) return false;
      if (c.id != kUnnamedControl && !ids.insert(c.id).second)
        return fail_at(c.line, "control " + std::to_string(c.id) + " appears twice in dialog " + std::to_string(d.id));
      // Tested before the append: with 255 controls stored, the 256th is refused.
      if (d.controls.size() >= static_cast<std::size_t>(kMaxControlsPerDialog))
        return fail_at(c.line, "dialog " + std::to_string(d.id) + " has more than 255 controls");
      d.controls.push_back(std::move(c));
    }
    advance();
    // The dialog enters the module only when complete. The message uses id_token because `d` has
    // been handed over.
    if (!module.add_dialog(std::move(d))) return fail_at(line, "dialog " + id_token.text + " is defined twice");
    return true;
  }

  bool control(ControlTemplate& c) {
    // Stored first, while tok_ is still the keyword; duplicate and missing-icon messages point to
    // this line.
    c.line = tok_.line;
    const KindInfo* info = nullptr;
    for (const KindInfo& k : kKinds)
      if (keyword_is(tok_, k.keyword)) info = &k;
    if (info == nullptr) return fail("expected a control or END, found " + describe(tok_));
    c.kind = info->kind;
    advance();
    if (info->captioned) {
      if (!text("the caption", c.text) || !expect_comma("the caption")) return false;
    } else if (c.kind == ControlKind::kIcon) {
      if (!number("icon number", 1, 65535, c.icon) || !expect_comma("the icon number")) return false;
      // Whether the icon exists cannot be decided yet, as it may be defined later; run() goes
      // through this list at the end.
      icon_uses_.emplace_back(c.icon, c.line);
    }
    // The lower bound -1 lets kUnnamedControl through. Unlike a dialog, a control may have a width
    // or height of 0.
    if (!number("control number", -1, 65535, c.id) || !expect_comma("the control number") ||
        !rect(c.x, c.y, c.cx, c.cy, 0))
      return false;
    // A comma here commits to a style list; without one the control ends and its styles stay 0.
    if (tok_.kind == TokenKind::kComma) {
      advance();
      static constexpr std::pair<std::string_view, unsigned> kControlStyles[] = {
          {"DISABLED", kStyleDisabled}, {"HIDDEN", kStyleHidden}, {"SORT", kStyleSort}};
      const int line = tok_.line;
      if (!styles(kControlStyles, c.styles)) return false;
      // Runs after all style words are combined, so HIDDEN | SORT (2 | 4 = 6) on a PUSHBUTTON is
      // refused as well.
      if ((c.styles & kStyleSort) && c.kind != ControlKind::kComboBox && c.kind != ControlKind::kListBox)
        return fail_at(line, "SORT applies only to COMBOBOX and LISTBOX");
    }
    return true;
  }

  bool icon(const Token& id_token, ResourceModule& module) {
    const int line = id_token.line;
    if (id_token.value < 1 || id_token.value > 65535)
      return fail_at(line, "icon number " + id_token.text + " is out of range 1..65535");
    IconImage image;
    image.id = static_cast<int>(id_token.value);
    if (!expect_word("BEGIN")) return false;
    // Both tables are indexed by the key's byte. `declared` is needed beside `palette` because a
    // NONE key stores 0, the same value as an entry never set.
    std::uint32_t palette[256] = {};
    bool declared[256] = {};
    while (keyword_is(tok_, "COLOR")) {
      advance();
      const int key_line = tok_.line;
      std::string key;
      if (!text("the colour key", key)) return false;
      // The size counts bytes, so a character outside ASCII, two bytes or more in UTF-8, is
      // refused too.
      if (key.size() != 1 || static_cast<unsigned char>(key[0]) < 0x20 || static_cast<unsigned char>(key[0]) > 0x7e)
        return fail_at(key_line, "a colour key is one printable character");
      const auto k = static_cast<unsigned char>(key[0]);
      if (declared[k]) return fail_at(key_line, "colour key \"" + key + "\" is declared twice");
      if (keyword_is(tok_, "NONE")) {
        palette[k] = 0;
        advance();
      } else {
        int rgb = 0;
        if (!number("a colour 0xRRGGBB or NONE", 0, 0xFFFFFF, rgb)) return false;
        // Sets full alpha, so black (0x000000) becomes 0xFF000000 and stays distinct from the 0 of
        // NONE; 0xFF8000 becomes 0xFFFF8000.
        palette[k] = 0xFF000000u | static_cast<std::uint32_t>(rgb);
      }
      declared[k] = true;
    }
    while (keyword_is(tok_, "ROW")) {
      advance();
      const int row_line = tok_.line;
      std::string row;
      if (!text("the row", row)) return false;
      if (row.empty() || row.size() > static_cast<std::size_t>(kMaxIconSide))
        return fail_at(row_line, "an icon row holds 1 to 64 pixels");
      // The first row fixes the width; a height of 0 means that no row has been stored yet.
      if (image.height == 0) image.width = static_cast<int>(row.size());
      if (static_cast<int>(row.size()) != image.width)
        return fail_at(row_line, "icon row of " + std::to_string(row.size()) + " pixels, the first row has " +
                                     std::to_string(image.width));
      // Tested before the row is added: with 64 rows stored, the 65th is refused.
      if (image.height == kMaxIconSide) return fail_at(row_line, "an icon has at most 64 rows");
      for (char ch : row) {
        // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed. No
        // such byte can be declared, so they end in the error below.
        const auto k = static_cast<unsigned char>(ch);
        if (!declared[k]) return fail_at(row_line, std::string("colour key \"") + ch + "\" is not declared");
        image.pixels.push_back(palette[k]);
      }
      // Counted once the whole row is in, which keeps pixels.size() equal to width * height
      // between rows.
      ++image.height;
    }
    if (!keyword_is(tok_, "END")) {
      // The COLOR loop is over once a ROW has been read, so a later COLOR gets a message about the
      // order instead of the general one.
      if (keyword_is(tok_, "COLOR")) return fail("COLOR lines come before the first ROW");
      return fail("expected COLOR, ROW or END in icon " + id_token.text + ", found " + describe(tok_));
    }
    if (image.height == 0) return fail("icon " + id_token.text + " has no ROW");
    advance();
    if (!module.add_icon(std::move(image))) return fail_at(line, "icon " + id_token.text + " is defined twice");
    return true;
  }

  ScriptTokens tokens_;
  // The single token of look-ahead: rules inspect it and call advance() once they accept it.
  Token tok_;
  std::vector<std::pair<int, int>> icon_uses_;  // icon number, line of the control
};

}  // namespace

std::string ScriptError::text() const {
  if (line <= 0) return message;
  return "line " + std::to_string(line) + ": " + message;
}

bool parse_resource_script(std::string_view script, ResourceModule& module, ScriptError& error) {
  // Emptied before parsing, or numbers left from an earlier load would be reported as defined
  // twice.
  module = ResourceModule();
  Parser parser(script);
  if (parser.run(module)) {
    error = ScriptError();
    return true;
  }
  // Drops the items added before the error, so a caller never sees half a module.
  module = ResourceModule();
  error = parser.error;
  return false;
}

}  // namespace bmx::res
