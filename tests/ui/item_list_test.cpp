// Items of combo and list boxes: sorted insertion and the searches that
// ignore case, start after a given item and wrap round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/item_list.hpp"

namespace bmx::ui {
namespace {

std::string Texts(const ItemList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) out += (i ? "," : "") + list.At(i)->text;
  return out;
}

struct AddRow {
  bool sorted;
  std::vector<const char*> adds;
  std::vector<int> indexes;  // returned by each Add
  const char* order;
};

const AddRow kAddRows[] = {
    {false, {"b", "a", "c"}, {0, 1, 2}, "b,a,c"},
    {true, {"b", "a", "c"}, {0, 0, 2}, "a,b,c"},
    {true, {"beta", "Alpha", "alpha", "ALPHA"}, {0, 0, 1, 0}, "ALPHA,Alpha,alpha,beta"},
    {true, {"x", "x", "x"}, {0, 1, 2}, "x,x,x"},  // equal texts go after their equals
    {true, {"ab", "a", "abc", ""}, {0, 0, 2, 0}, ",a,ab,abc"},
    {true, {"[", "Z", "a"}, {0, 0, 0}, "a,Z,["},  // A-Z folded only: '[' sorts after the letters
    {true, {"\xC3\xA4", "z"}, {0, 0}, "z,\xC3\xA4"},
};

TEST(ItemList, AddKeepsInsertionOrderOrSorts) {
  for (std::size_t i = 0; i < std::size(kAddRows); ++i) {
    SCOPED_TRACE(i);
    ItemList list(kAddRows[i].sorted);
    std::vector<int> got;
    for (const char* t : kAddRows[i].adds) got.push_back(list.Add(t));
    EXPECT_EQ(got, kAddRows[i].indexes);
    EXPECT_EQ(Texts(list), kAddRows[i].order);
  }
}

struct FindRow {
  int start;
  const char* text;
  int exact;
  int prefix;
};

// Items: Apple, banana, Apricot, apple
const FindRow kFindRows[] = {
    {-1, "apple", 0, 0},     {0, "apple", 3, 3},       {3, "APPLE", 0, 0},     {-1, "BAN", kErr, 1},
    {1, "ap", kErr, 2},      {2, "Ap", kErr, 3},       {-1, "cherry", kErr, kErr},
    {-1, "", kErr, 0},       {2, "", kErr, 3},         {99, "banana", 1, 1},  // a bad start searches from the first
    {-7, "apricot", 2, 2},   {-1, "apple pie", kErr, kErr},
};

TEST(ItemList, SearchesIgnoreCaseStartAfterAndWrap) {
  ItemList list;
  for (const char* t : {"Apple", "banana", "Apricot", "apple"}) list.Add(t);
  for (std::size_t i = 0; i < std::size(kFindRows); ++i) {
    SCOPED_TRACE(i);
    const FindRow& r = kFindRows[i];
    EXPECT_EQ(list.FindExact(r.start, r.text), r.exact);
    EXPECT_EQ(list.FindPrefix(r.start, r.text), r.prefix);
  }
  EXPECT_EQ(ItemList().FindExact(-1, ""), kErr);
}

TEST(ItemList, RemoveChecksTheIndex) {
  ItemList list;
  list.Add("a");
  list.Add("b");
  EXPECT_FALSE(list.Remove(2));
  EXPECT_FALSE(list.Remove(-1));
  EXPECT_TRUE(list.Remove(0));
  EXPECT_EQ(Texts(list), "b");
}

// Replacing the whole content places the items as adding them one by one would.
TEST(ItemList, ReplaceOrdersAsAddWouldHave) {
  for (std::size_t i = 0; i < std::size(kAddRows); ++i) {
    SCOPED_TRACE(i);
    const AddRow& r = kAddRows[i];
    ItemList list(r.sorted);
    std::vector<Item> items;
    for (std::size_t k = 0; k < r.adds.size(); ++k) items.push_back(Item{r.adds[k], k + 1});
    list.Replace(items);
    EXPECT_EQ(Texts(list), r.order);
    ItemList added(r.sorted);
    for (std::size_t k = 0; k < r.adds.size(); ++k) added.At(added.Add(r.adds[k]))->data = k + 1;
    for (int k = 0; k < list.Count(); ++k) EXPECT_EQ(list.At(k)->data, added.At(k)->data) << "equal texts in order";
  }
}

// The filter: case-blind substring; rows count the shown items only.
TEST(ItemList, TheFilterShowsItemsHoldingItsTextAndRowsCountOnlyThose) {
  ItemList list(true);
  for (const char* t : {"ENG-03", "desk-01", "DESK-02", "lab"}) list.Add(t);
  list.SetFilter("Desk");
  EXPECT_EQ(list.ShownCount(), 2);
  EXPECT_EQ(Texts(list), "desk-01,DESK-02,ENG-03,lab") << "hiding removes nothing";
  EXPECT_EQ(list.IndexOfRow(0), 0);
  EXPECT_EQ(list.IndexOfRow(1), 1);
  EXPECT_EQ(list.IndexOfRow(2), kErr);
  EXPECT_EQ(list.RowOf(1), 1);
  EXPECT_EQ(list.RowOf(2), kErr);
  // An item added or replaced under the filter is shown only when it matches.
  EXPECT_EQ(list.Add("a-desk"), 0);
  EXPECT_TRUE(list.At(0)->shown);
  EXPECT_EQ(list.RowOf(2), 2);
  EXPECT_FALSE(list.At(list.Add("zeta"))->shown);
  list.Replace({Item{"x"}, Item{"DESKTOP"}, Item{"y"}});
  EXPECT_EQ(Texts(list), "DESKTOP,x,y");
  EXPECT_EQ(list.ShownCount(), 1);
  EXPECT_EQ(list.IndexOfRow(0), 0);
  EXPECT_EQ(list.IndexOfRow(1), kErr);
  list.SetFilter("");
  EXPECT_EQ(list.ShownCount(), 3);
  EXPECT_EQ(list.IndexOfRow(2), 2);
  struct Row {
    const char* text;
    const char* part;
    bool holds;
  };
  for (const Row& r : {Row{"abc", "", true}, Row{"abc", "ABC", true}, Row{"abc", "bC", true}, Row{"ab", "abc", false},
                       Row{"a-b", "-", true}, Row{"\xC3\x84x", "\xC3\xA4", false}})
    EXPECT_EQ(ContainsFolded(r.text, r.part), r.holds) << r.text << " / " << r.part;
}

}  // namespace
}  // namespace bmx::ui
