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

}  // namespace
}  // namespace bmx::ui
