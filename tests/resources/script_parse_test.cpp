// The resource script parser: what each construct yields, and one table of
// refused scripts with the line and reason reported.
#include <gtest/gtest.h>

#include <string>

#include "resources/resource_script.hpp"
#include "resources/script_tokens.hpp"

namespace bmx::res {
namespace {

// Runs a script that must be accepted and hands the filled module to the test. A refusal is
// recorded with its line and reason, but EXPECT_TRUE does not stop the test: the module comes back
// even then, so callers check a looked-up pointer with ASSERT_NE before they read through it. The
// refused scripts further down call the parser directly instead, because they need the error and
// the module as the failure left it.
ResourceModule Parse(const std::string& script) {
  ResourceModule m;
  ScriptError e;
  EXPECT_TRUE(parse_resource_script(script, m, e)) << e.text();
  return m;
}

TEST(ResourceScript, ADialogWithEveryControlKindParsesInFull) {
  const ResourceModule m = Parse(R"(
// a comment
28486 dialog 10, -20, 200, 62   /* keywords ignore case */
CAPTION "Name \"quoted\""
FONT 9, "DejaVu Sans"
STYLE SYSMENU | minimizebox
BEGIN
  LTEXT "&Name:", -1, 7, 7, 186, 8
  CTEXT "c", -1, 1, 2, 3, 4
  RTEXT "r", -1, 1, 2, 3, 4
  GROUPBOX "g", -1, 0, 0, 10, 10
  FRAME 1022, 7, 26, 316, 180, HIDDEN
  ICON 2, -1, 8, 8, 24, 22
  EDITTEXT 1023, 7, 18, 186, 12
  DEFPUSHBUTTON "OK", 1, 83, 40, 52, 14, DISABLED
  PUSHBUTTON "Cancel", 2, 141, 40, 52, 14
  CHECKBOX "c", 1031, 0, 0, 1, 1
  RADIOBUTTON "r", 1040, 0, 0, 1, 1
  COMBOBOX 1019, 0, 0, 1, 1, SORT | DISABLED
  LISTBOX 1018, 0, 0, 1, 1, SORT
END
2 ICON BEGIN COLOR "." NONE COLOR "k" 0x102030 ROW "k." ROW ".k" END
)");
  const DialogTemplate* d = m.dialog(28486);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, -20);
  EXPECT_EQ(d->cx, 200);
  EXPECT_EQ(d->cy, 62);
  EXPECT_EQ(d->caption, "Name \"quoted\"");
  EXPECT_EQ(d->font_face, "DejaVu Sans");
  EXPECT_EQ(d->font_points, 9);
  EXPECT_EQ(d->styles, kDialogSysMenu | kDialogMinimizeBox);
  // Must stop the test on a mismatch, since the loop below indexes kinds by the position of each
  // parsed control.
  ASSERT_EQ(d->controls.size(), 13u);
  const ControlKind kinds[] = {ControlKind::kLText,    ControlKind::kCText,         ControlKind::kRText,
                               ControlKind::kGroupBox, ControlKind::kFrame,         ControlKind::kIcon,
                               ControlKind::kEdit,     ControlKind::kDefPushButton, ControlKind::kPushButton,
                               ControlKind::kCheckBox, ControlKind::kRadioButton,   ControlKind::kComboBox,
                               ControlKind::kListBox};
  for (std::size_t i = 0; i < d->controls.size(); ++i) EXPECT_EQ(d->controls[i].kind, kinds[i]) << i;
  EXPECT_EQ(d->controls[0].text, "&Name:");
  // A control number of -1 is kept as kUnnamedControl. Five controls here share it, so the rule
  // against duplicate control numbers does not cover it.
  EXPECT_EQ(d->controls[0].id, kUnnamedControl);
  // ICON takes two numbers, the icon first and then the control: "ICON 2, -1" shows icon 2 in an
  // unnamed control.
  EXPECT_EQ(d->controls[5].icon, 2);
  const ControlTemplate* ok = d->control(1);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text, "OK");
  // Compares the whole style value, so being the default button shows only in the kind and adds no
  // style bit.
  EXPECT_EQ(ok->styles, kStyleDisabled);
  EXPECT_EQ(ok->line, 15);
  EXPECT_EQ(d->control(1019)->styles, kStyleSort | kStyleDisabled);
  EXPECT_EQ(d->control(1022)->styles, kStyleHidden);
  // Looking up the unnamed number finds nothing, although several controls carry it.
  EXPECT_EQ(d->control(kUnnamedControl), nullptr);
  const ControlTemplate* frame = d->control(1022);
  EXPECT_EQ(frame->x, 7);
  EXPECT_EQ(frame->y, 26);
  EXPECT_EQ(frame->cx, 316);
  EXPECT_EQ(frame->cy, 180);
}

TEST(ResourceScript, StringsKeepTheirEscapesAndAnyNumberForm) {
  // The escapes are doubled for C++: string 7 reaches the parser as a\nb\tc\\d\"e and only the
  // parser turns them into a line break, a tab, a backslash and a quote. The comma after a
  // string's number is optional, as 3 and 0xE000 show.
  const ResourceModule m = Parse(
      "STRINGTABLE\nBEGIN\n 3 \"&Restore\"\n 0xE000, \"Title\"\n 7 \"a\\nb\\tc\\\\d\\\"e\"\n"
      " 8 \"Schließen\"\n 9 \"\"\nEND\n");
  std::string text;
  ASSERT_TRUE(m.string(3, text));
  EXPECT_EQ(text, "&Restore");
  ASSERT_TRUE(m.string(0xE000, text));
  EXPECT_EQ(text, "Title");
  ASSERT_TRUE(m.string(7, text));
  EXPECT_EQ(text, "a\nb\tc\\d\"e");
  ASSERT_TRUE(m.string(8, text));
  EXPECT_EQ(text, "Schließen");
  // String 9 is defined but empty, while 4 is not defined at all. The text is empty in both cases,
  // so only the return value tells them apart.
  ASSERT_TRUE(m.string(9, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(m.string(4, text));
  EXPECT_EQ(text, "");
}

TEST(ResourceScript, IconRowsGiveThePixelsOfTheirColours) {
  const ResourceModule m = Parse("5 ICON\nBEGIN\n COLOR \".\" NONE\n COLOR \"r\" 0xFF0000\n"
                                 " ROW \"r..\"\n ROW \".rr\"\nEND\n");
  const IconImage* icon = m.icon(5);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 3);
  EXPECT_EQ(icon->height, 2);
  // Pixels run row by row from the top, with alpha in the high byte. A declared colour becomes
  // opaque, so 0xFF0000 gives 0xFFFF0000, and NONE gives 0. "r.." then ".rr" is therefore red, 0,
  // 0, 0, red, red.
  const std::vector<std::uint32_t> want = {0xFFFF0000u, 0, 0, 0, 0xFFFF0000u, 0xFFFF0000u};
  EXPECT_EQ(icon->pixels, want);
}

TEST(ResourceScript, IconControlMayComeBeforeItsIcon) {
  // Whether an icon exists can only be decided once the whole script is read. The table below has
  // the opposite case, where icon 9 never appears and the error names the line of the control that
  // uses it.
  const ResourceModule m = Parse("1 DIALOG 0,0,10,10 BEGIN ICON 7, -1, 0, 0, 4, 4 END 7 ICON BEGIN COLOR \"x\" 0 ROW \"x\" END");
  EXPECT_NE(m.icon(7), nullptr);
}

TEST(ResourceScript, ResizableAndMaximisableDialogStyles) {
  // A dialog without controls is accepted.
  const ResourceModule m = Parse("1 DIALOG 0,0,10,10 STYLE SYSMENU | ThickFrame | MAXIMIZEBOX BEGIN END");
  ASSERT_NE(m.dialog(1), nullptr);
  EXPECT_EQ(m.dialog(1)->styles, kDialogSysMenu | kDialogThickFrame | kDialogMaximizeBox);
}

struct BadRow {
  const char* script;
  int line;
  const char* message;  // a part of the reason
};

// Lines count from 1. Where something is missing at the end of the input, the line is the one the
// input ends on, so a script ending in a line break reports the empty line after it. An unclosed
// comment reports where it opened, and a duplicate reports the second definition. The three UTF-8
// rows are a lead byte without its continuation, an encoded surrogate and an overlong form. Limits
// are tried one step outside where that matters: 0x1000000 is 16777215 + 1.
const BadRow kBadRows[] = {
    {"", 1, "defines no resources"},
    {"  // only a comment\n", 2, "defines no resources"},
    {"STRINGTABLE BEGIN\nEND\n", 3, "defines no resources"},
    {"STRINGTABLE BEGIN 3 \"a\" END\nSTRINGTABLE BEGIN\n3 \"b\" END", 3, "string 3 is defined twice"},
    {"STRINGTABLE BEGIN 65536 \"a\" END", 1, "out of range 0..65535"},
    {"STRINGTABLE BEGIN 3 END", 1, "expected the string in quotes"},
    {"STRINGTABLE BEGIN\n3 \"abc", 2, "not closed on its line"},
    {"STRINGTABLE BEGIN\n3 \"a\nb\" END", 2, "not closed on its line"},
    {"STRINGTABLE BEGIN 3 \"a\\qb\" END", 1, "unknown escape"},
    {"STRINGTABLE BEGIN 3 \"\xC3\x28\" END", 1, "not valid UTF-8"},
    {"STRINGTABLE BEGIN 3 \"\xED\xA0\x80\" END", 1, "not valid UTF-8"},
    {"STRINGTABLE BEGIN 3 \"\xC0\xAF\" END", 1, "not valid UTF-8"},
    {"STRINGTABLE BEGIN 3 \"a\x01\" END", 1, "control character"},
    {"STRINGTABLE BEGIN\n3 \"a\"\n", 3, "missing its END"},
    {"STRINGTABLE\n\nBEGIN 99999999999 \"a\" END", 3, "too large"},
    {"STRINGTABLE BEGIN 12ab \"a\" END", 1, "malformed number"},
    {"STRINGTABLE BEGIN 0x \"a\" END", 1, "0x must be followed"},
    {"STRINGTABLE BEGIN 3 \"a\" END $", 1, "unexpected character '$'"},
    {"STRINGTABLE BEGIN 3 \"a\" END \x01", 1, "unexpected character 0x01"},
    {"/* open\n\ncomment", 1, "comment opened here is not closed"},
    {"STRINGS BEGIN END", 1, "expected STRINGTABLE"},
    {"7 MENU", 1, "expected DIALOG or ICON after 7"},
    {"0 DIALOG 0,0,1,1 BEGIN END", 1, "dialog number 0 is out of range"},
    {"1 DIALOG 0,0,0,1 BEGIN END", 1, "width 0 is out of range 1..32767"},
    {"1 DIALOG 0,0,1\n BEGIN END", 2, "expected ',' after width"},
    {"1 DIALOG 0,0,1,1 CAPTION \"a\" CAPTION \"b\" BEGIN END", 1, "CAPTION is given twice"},
    {"1 DIALOG 0,0,1,1 FONT 0, \"x\" BEGIN END", 1, "font size 0 is out of range"},
    {"1 DIALOG 0,0,1,1 FONT 8, \"\" BEGIN END", 1, "font name is empty"},
    {"1 DIALOG 0,0,1,1 STYLE SYSMENU | BEGIN END", 1, "unknown style 'BEGIN'"},
    {"1 DIALOG 0,0,1,1 STYLE SYSMENU | , BEGIN END", 1, "expected a style, found ','"},
    {"1 DIALOG 0,0,1,1 STYLE VSCROLL BEGIN END", 1, "unknown style 'VSCROLL'"},
    {"1 DIALOG 0,0,1,1 MENU BEGIN END", 1, "expected CAPTION, FONT, STYLE or BEGIN"},
    {"1 DIALOG 0,0,1,1 BEGIN\nSLIDER 3, 0,0,1,1\nEND", 2, "expected a control or END, found 'SLIDER'"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLTEXT 3, 0,0,1,1\nEND", 2, "expected the caption in quotes"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX \"a\", 3, 0,0,1,1\nEND", 2, "expected control number"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX -2, 0,0,1,1\nEND", 2, "control number -2 is out of range"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX 3, 0,0,-1,1\nEND", 2, "width -1 is out of range"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX 3, 40000,0,1,1\nEND", 2, "x 40000 is out of range"},
    {"1 DIALOG 0,0,1,1 BEGIN\nPUSHBUTTON \"a\", 3, 0,0,1,1, SORT\nEND", 2, "SORT applies only to COMBOBOX and LISTBOX"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX 3, 0,0,1,1\nCOMBOBOX 3, 0,0,1,1\nEND", 3, "control 3 appears twice in dialog 1"},
    {"1 DIALOG 0,0,1,1 BEGIN\nLISTBOX 3, 0,0,1,1\n", 3, "dialog 1 is missing its END"},
    {"1 DIALOG 0,0,1,1 BEGIN END\n1 DIALOG 0,0,1,1 BEGIN END", 2, "dialog 1 is defined twice"},
    {"1 DIALOG 0,0,1,1 BEGIN\nICON 9, -1, 0,0,1,1\nEND", 2, "icon 9 is not defined"},
    {"2 ICON BEGIN END", 1, "icon 2 has no ROW"},
    {"2 ICON BEGIN COLOR \"ab\" 0 ROW \"a\" END", 1, "one printable character"},
    {"2 ICON BEGIN COLOR \"a\" 0 COLOR \"a\" 1 END", 1, "declared twice"},
    {"2 ICON BEGIN COLOR \"a\" 0x1000000 END", 1, "out of range 0..16777215"},
    {"2 ICON BEGIN COLOR \"a\" 0\nROW \"ab\" END", 2, "colour key \"b\" is not declared"},
    {"2 ICON BEGIN COLOR \"a\" 0 ROW \"aa\"\nROW \"a\" END", 2, "icon row of 1 pixels, the first row has 2"},
    {"2 ICON BEGIN COLOR \"a\" 0 ROW \"a\" COLOR \"b\" 0 END", 1, "COLOR lines come before the first ROW"},
    {"2 ICON BEGIN COLOR \"a\" 0 ROW \"\" END", 1, "1 to 64 pixels"},
    {"2 ICON BEGIN COLOR \"a\" 0 ROW \"a\" END 2 ICON BEGIN COLOR \"a\" 0 ROW \"a\" END", 1, "icon 2 is defined twice"},
};

TEST(ResourceScript, RefusedScriptsSayWhereAndWhy) {
  for (std::size_t i = 0; i < std::size(kBadRows); ++i) {
    // Names the failing row by its index in kBadRows, counted from 0.
    SCOPED_TRACE(i);
    const BadRow& row = kBadRows[i];
    ResourceModule m;
    // Gives the module earlier content, so that the check for emptiness below cannot pass merely
    // because nothing was ever stored.
    ASSERT_TRUE(m.add_string(1, "left over"));
    ScriptError e;
    EXPECT_FALSE(parse_resource_script(row.script, m, e));
    EXPECT_EQ(e.line, row.line) << e.text();
    EXPECT_NE(e.message.find(row.message), std::string::npos) << e.text();
    // A refusal leaves neither the earlier content nor what was read before the error, such as the
    // first string 3 in the duplicate row.
    EXPECT_TRUE(m.strings().empty() && m.dialogs().empty() && m.icons().empty());
  }
}

TEST(ResourceScript, LimitsOfTextsControlsAndIcons) {
  ResourceModule m;
  ScriptError e;
  // The limit is inclusive: a text of exactly kMaxTextBytes passes and one more byte is refused.
  // The same m and e serve each parse in turn, so e has to be checked before the next call.
  const std::string longest(kMaxTextBytes, 'x');
  EXPECT_TRUE(parse_resource_script("STRINGTABLE BEGIN 1 \"" + longest + "\" END", m, e)) << e.text();
  EXPECT_FALSE(parse_resource_script("STRINGTABLE BEGIN 1 \"" + longest + "x\" END", m, e));
  EXPECT_NE(e.message.find("longer than 4095"), std::string::npos);

  std::string dialog = "1 DIALOG 0,0,1,1 BEGIN\n";
  // The labels use -1 because repeated real numbers would be refused as duplicates before the
  // limit on controls was reached.
  for (int i = 0; i < kMaxControlsPerDialog; ++i) dialog += "LTEXT \"a\", -1, 0,0,1,1\n";
  EXPECT_TRUE(parse_resource_script(dialog + "END", m, e)) << e.text();
  EXPECT_FALSE(parse_resource_script(dialog + "LTEXT \"a\", -1, 0,0,1,1\nEND", m, e));
  EXPECT_EQ(e.line, kMaxControlsPerDialog + 2);

  std::string icon = "2 ICON BEGIN COLOR \"a\" 0\n";
  // Builds the largest icon allowed, with both sides at the limit, so that one further row breaks
  // only the limit on rows.
  for (int i = 0; i < kMaxIconSide; ++i) icon += "ROW \"" + std::string(kMaxIconSide, 'a') + "\"\n";
  EXPECT_TRUE(parse_resource_script(icon + "END", m, e)) << e.text();
  EXPECT_FALSE(parse_resource_script(icon + "ROW \"" + std::string(kMaxIconSide, 'a') + "\"\nEND", m, e));
  EXPECT_NE(e.message.find("at most 64 rows"), std::string::npos);
  // The width has its own limit: a single row of 65 pixels is refused although the number of rows
  // is fine.
  EXPECT_FALSE(parse_resource_script("2 ICON BEGIN COLOR \"a\" 0 ROW \"" + std::string(65, 'a') + "\" END", m, e));
}

}  // namespace
}  // namespace bmx::res
