// The English and German resource scripts: each parses, holds every
// template, control and string the dialog application takes by number with
// the kind it needs, and the two languages agree on everything but texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "resources/mnemonic.hpp"
#include "resources/module_file.hpp"

namespace bmx::res {
namespace {

struct Need {
  int dialog;
  int control;
  ControlKind kind;
};

// Every control the application finds by number, with its kind.
const Need kNeeds[] = {
    {28487, 1021, ControlKind::kComboBox},    {28487, 1022, ControlKind::kFrame},
    {28487, 1, ControlKind::kDefPushButton},  {28487, 2, ControlKind::kPushButton},
    {28487, 1005, ControlKind::kPushButton},  {28487, 1002, ControlKind::kPushButton},
    {28487, 1007, ControlKind::kPushButton},  {28470, 1019, ControlKind::kComboBox},
    {28470, 1018, ControlKind::kListBox},     {28470, 1020, ControlKind::kListBox},
    {28470, 1030, ControlKind::kPushButton},  {28470, 1032, ControlKind::kPushButton},
    {28470, 1001, ControlKind::kPushButton},  {28470, 1004, ControlKind::kPushButton},
    {28470, 1034, ControlKind::kComboBox},    {28470, 1037, ControlKind::kLText},
    {28483, 1019, ControlKind::kComboBox},    {28483, 1018, ControlKind::kListBox},
    {28483, 1020, ControlKind::kListBox},     {28483, 1030, ControlKind::kPushButton},
    {28483, 1032, ControlKind::kPushButton},  {28484, 1019, ControlKind::kComboBox},
    {28484, 1031, ControlKind::kCheckBox},    {28484, 1033, ControlKind::kCheckBox},
    {28484, 1040, ControlKind::kRadioButton}, {28484, 1039, ControlKind::kRadioButton},
    {28484, 1027, ControlKind::kRadioButton}, {28484, 1028, ControlKind::kCheckBox},
    {28484, 1029, ControlKind::kCheckBox},    {28484, 1024, ControlKind::kRadioButton},
    {28484, 1038, ControlKind::kRadioButton}, {28484, 1026, ControlKind::kRadioButton},
    {28486, 1023, ControlKind::kEdit},        {28486, 1, ControlKind::kDefPushButton},
    {28470, 1041, ControlKind::kEdit},        {28470, 1042, ControlKind::kEdit},
    {28470, 1043, ControlKind::kLText},       {28470, 1044, ControlKind::kLText},
    {28483, 1041, ControlKind::kEdit},        {28483, 1042, ControlKind::kEdit},
    {28483, 1043, ControlKind::kLText},       {28483, 1044, ControlKind::kLText},
    {28483, 1045, ControlKind::kLText},
};

const int kDialogs[] = {28487, 28470, 28483, 28484, 28486, 1017};
const int kPages[] = {28470, 28483, 28484};
const int kStrings[] = {3,    4,    5,    6,    1003, 1006, 1008, 1009, 1010, 1011, 1012,
                        1013, 1014, 1016, 1018, 1019, 1020, 1050, 1090, 0xE000};
const int kFrameworkStrings[] = {0xF010, 0xF060, 0xF801, 0xF802, 0xF806, 0xF807, 0xF810};

ResourceModule LoadScript(const std::string& name) {
  ResourceModule m;
  ScriptError e;
  EXPECT_TRUE(load_module(std::string(BMX_RESOURCE_SOURCE_DIR) + "/" + name, m, e)) << name << ": " << e.text();
  return m;
}

class ShippedModule : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedModule, HoldsEveryTemplateControlAndString) {
  const ResourceModule m = LoadScript(GetParam());
  for (int id : kDialogs) EXPECT_NE(m.dialog(id), nullptr) << "dialog " << id;
  for (const Need& need : kNeeds) {
    SCOPED_TRACE(std::to_string(need.dialog) + "/" + std::to_string(need.control));
    const DialogTemplate* d = m.dialog(need.dialog);
    ASSERT_NE(d, nullptr);
    const ControlTemplate* c = d->control(need.control);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, need.kind);
  }
  std::string text;
  for (int id : kStrings) EXPECT_TRUE(m.string(id, text) && !text.empty()) << "string " << id;
  for (int id : kFrameworkStrings) EXPECT_TRUE(m.string(id, text) && !text.empty()) << "string " << id;
  ASSERT_TRUE(m.string(0xF810, text));
  EXPECT_NE(text.find("%s"), std::string::npos);
  // A list's count: the shown number, then the total.
  ASSERT_TRUE(m.string(1050, text));
  const std::size_t first = text.find("%s");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("%s", first + 2), std::string::npos) << text;
  ASSERT_NE(m.icon(2), nullptr);
  EXPECT_EQ(m.icon(2)->width, 32);
  EXPECT_EQ(m.icon(2)->height, 32);
}

TEST_P(ShippedModule, LayoutFitsTogether) {
  const ResourceModule m = LoadScript(GetParam());
  // Every control lies inside its dialog.
  for (const auto& [id, d] : m.dialogs())
    for (const ControlTemplate& c : d.controls) {
      SCOPED_TRACE("dialog " + std::to_string(id) + " line " + std::to_string(c.line));
      EXPECT_GE(c.x, 0);
      EXPECT_GE(c.y, 0);
      EXPECT_LE(c.x + c.cx, d.cx);
      EXPECT_LE(c.y + c.cy, d.cy);
    }
  // The pages are child dialogs that fit the frame that places them, and
  // they use the main window's font (so the same dialog units).
  const DialogTemplate* main = m.dialog(28487);
  ASSERT_NE(main, nullptr);
  const ControlTemplate* frame = main->control(1022);
  ASSERT_NE(frame, nullptr);
  for (int page : kPages) {
    SCOPED_TRACE(page);
    const DialogTemplate* p = m.dialog(page);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->styles & kDialogChild);
    EXPECT_LE(p->cx, frame->cx);
    EXPECT_LE(p->cy, frame->cy);
    EXPECT_EQ(p->font_face, main->font_face);
    EXPECT_EQ(p->font_points, main->font_points);
  }
  EXPECT_TRUE(main->styles & kDialogSysMenu);
  EXPECT_TRUE(main->styles & kDialogMinimizeBox);
  // It can be resized and maximised, and has its status line at the bottom.
  EXPECT_TRUE(main->styles & kDialogThickFrame);
  EXPECT_TRUE(main->styles & kDialogMaximizeBox);
  for (const int id : {1050, 1051}) {
    const ControlTemplate* status = main->control(id);
    ASSERT_NE(status, nullptr) << id;
    EXPECT_GE(status->y, main->control(1)->y + main->control(1)->cy) << "under the buttons";
    EXPECT_LE(status->y + status->cy, main->cy);
  }
  // Each member list has its filter field just above it and its count just
  // below, as wide as the list.
  for (int page : {28470, 28483})
    for (const auto& [list_id, filter_id, count_id] : {std::tuple{1018, 1041, 1043}, std::tuple{1020, 1042, 1044}}) {
      SCOPED_TRACE(std::to_string(page) + "/" + std::to_string(list_id));
      const DialogTemplate* p = m.dialog(page);
      const ControlTemplate *list = p->control(list_id), *filter = p->control(filter_id), *count = p->control(count_id);
      ASSERT_TRUE(list != nullptr && filter != nullptr && count != nullptr);
      EXPECT_LE(filter->y + filter->cy, list->y);
      EXPECT_LE(list->y + list->cy, count->y);
      for (const ControlTemplate* c : {filter, count}) {
        EXPECT_EQ(c->x, list->x);
        EXPECT_EQ(c->cx, list->cx);
      }
    }
  // A new configuration cannot be confirmed before it has a name.
  EXPECT_TRUE(m.dialog(28486)->control(1)->styles & kStyleDisabled);
  // The operating systems are listed in code order, so that box is unsorted.
  EXPECT_FALSE(m.dialog(28470)->control(1034)->styles & kStyleSort);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedModule, ::testing::Values("us.rc", "d.rc"));

// Only texts differ between the languages; the operating-system names do not
// differ at all, since they are also the texts stored in the group files.
TEST(ShippedModules, LanguagesAgreeOnNumbersKindsAndStoredTexts) {
  const ResourceModule us = LoadScript("us.rc");
  const ResourceModule d = LoadScript("d.rc");
  std::set<int> us_strings, d_strings;
  for (const auto& [id, text] : us.strings()) us_strings.insert(id);
  for (const auto& [id, text] : d.strings()) d_strings.insert(id);
  EXPECT_EQ(us_strings, d_strings);
  ASSERT_EQ(us.dialogs().size(), d.dialogs().size());
  for (const auto& [id, ud] : us.dialogs()) {
    SCOPED_TRACE(id);
    const DialogTemplate* dd = d.dialog(id);
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(ud.styles, dd->styles);
    std::vector<std::pair<int, ControlKind>> a, b;
    for (const ControlTemplate& c : ud.controls)
      if (c.id != kUnnamedControl) a.emplace_back(c.id, c.kind);
    for (const ControlTemplate& c : dd->controls)
      if (c.id != kUnnamedControl) b.emplace_back(c.id, c.kind);
    EXPECT_EQ(a, b);
  }
  for (int id : {1009, 1010, 1011, 1012, 1013}) {
    std::string a, b;
    ASSERT_TRUE(us.string(id, a) && d.string(id, b));
    EXPECT_EQ(a, b) << id;
  }
  // The operating-system names must tell the codes apart.
  std::set<std::string> names;
  for (int id : {1009, 1010, 1011, 1012, 1013}) names.insert(us.strings().at(id));
  EXPECT_EQ(names.size(), 5u);
}

// Alt+letter must reach one control only. A page is a child window of the
// main window, so each page's mnemonics and the main window's form one set;
// every other template is a window of its own. Checked on the modules the
// build installs, in both languages.
TEST(ShippedModules, MnemonicsAreUniqueWithinEachWindow) {
  constexpr int kMainWindow = 28487;
  for (const char* name : {"kvxresus.dll", "kvxresd.dll"}) {
    ResourceModule m;
    ScriptError e;
    ASSERT_TRUE(load_module(std::string(BMX_RESOURCE_BUILD_DIR) + "/" + name, m, e)) << name << ": " << e.text();
    const DialogTemplate* main = m.dialog(kMainWindow);
    ASSERT_NE(main, nullptr) << name;
    for (const auto& [id, d] : m.dialogs()) {
      std::vector<const DialogTemplate*> window{&d};
      if (d.styles & kDialogChild) window.push_back(main);
      std::map<char32_t, std::string> owner;  // mnemonic => the caption that has it
      for (const DialogTemplate* t : window)
        for (const ControlTemplate& c : t->controls) {
          const char32_t key = mnemonic_of(c.text);
          if (key == 0) continue;
          const auto [at, fresh] = owner.emplace(key, c.text);
          EXPECT_TRUE(fresh) << name << ", dialog " << id << ": \"" << at->second << "\" and \"" << c.text
                             << "\" share a mnemonic";
        }
    }
  }
}

// A caption as the screen shows it: "&&" is '&', a single '&' goes, and a
// label's closing colon is left out ("Installed &products:" => "Installed products").
std::string Shown(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    else if (caption[i] == '&') continue;
    out += caption[i];
  }
  if (!out.empty() && out.back() == ':') out.pop_back();
  return out;
}

// Each module's help file is its own language's and describes the window
// with the words on its screen: every caption of the main window and the
// pages, the page names and the about item of the window menu.
TEST(ShippedModules, HelpFileOfEachModuleNamesTheControlsAsShown) {
  const std::pair<const char*, const char*> modules[] = {{"kvxresus.dll", "videzev.hlp"},
                                                          {"kvxresd.dll", "videzevd.hlp"}};
  for (const auto& [name, help_name] : modules) {
    SCOPED_TRACE(name);
    ResourceModule m;
    ScriptError e;
    ASSERT_TRUE(load_module(std::string(BMX_RESOURCE_BUILD_DIR) + "/" + name, m, e)) << e.text();
    std::string file;
    ASSERT_TRUE(m.string(1090, file));
    EXPECT_EQ(file, help_name);
    std::ifstream in(std::string(BMX_RESOURCE_BUILD_DIR) + "/" + file, std::ios::binary);
    ASSERT_TRUE(in) << file << " is not beside the program";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string help = bytes.str();
    std::vector<std::string> words;
    for (int id : {28487, 28470, 28483, 28484})
      for (const ControlTemplate& c : m.dialog(id)->controls)
        // Long static texts explain themselves on the screen.
        if (!c.text.empty() && c.text.size() <= 40) words.push_back(Shown(c.text));
    for (int id : {1003, 1006, 1008, 5}) words.push_back(Shown(m.strings().at(id)));
    for (const std::string& word : words) EXPECT_NE(help.find(word), std::string::npos) << '"' << word << '"';
  }
}

// The build puts the modules beside the program under their installed names.
TEST(ShippedModules, BuildTreeHoldsTheInstalledFiles) {
  for (const char* name : {"kvxresus.dll", "kvxresd.dll"}) {
    ResourceModule m;
    ScriptError e;
    EXPECT_TRUE(load_module(std::string(BMX_RESOURCE_BUILD_DIR) + "/" + name, m, e)) << name << ": " << e.text();
    EXPECT_NE(m.dialog(28486), nullptr);
  }
}

}  // namespace
}  // namespace bmx::res
