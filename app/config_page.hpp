// What the three pages of the main window share: the working copy of a
// configuration (CConfigItem), the window that hosts the pages (CPageHost),
// the page base with its configuration selector and the protocol by which a
// page copies its controls into the working copy and back (CConfigPage), and
// the transfer of items between a list of other items and a list of member
// items (CListTransfer) with the filter fields and counts of those lists.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_cache.hpp"
#include "ui/button.hpp"
#include "ui/combo_box.hpp"
#include "ui/dialog.hpp"
#include "ui/edit.hpp"
#include "ui/list_box.hpp"
#include "ui/static_control.hpp"

namespace bmx::app {

// The working copy of one configuration, edited by the pages.
struct CConfigItem {
  std::string name;
  CConfigSettings settings;
  CConfigRef cache_ref;  // the entry it was copied from; unresolved for a new one until its first save
  std::vector<CProductRef> products;
  std::vector<CClientRef> clients;
  std::int16_t os_code = 0;
  std::int16_t stored = 0;   // 1: came from the store
  std::int16_t is_new = 0;   // 1: created in this run
  std::int16_t deleted = 0;  // 1: deleted on the configuration page
};

// The cache index a list or combo item of the pages carries as its item data.
[[nodiscard]] inline std::int32_t CacheIndex(ui::ItemData data) { return static_cast<std::int32_t>(data); }

// The working list: the host owns it; items never move while they are in it.
using CConfigItemList = std::list<CConfigItem>;

// Fills `list` afresh with one stored item per configuration of the cache, in cache order.
void BuildWorkingList(CDataCache& cache, CConfigItemList& list);

// A count as a list's count text shows it: digits in groups of three from
// 1000 on, joined by a narrow no-break space (U+202F).
//   999 => "999", 10000 => "10\u202F000"
[[nodiscard]] std::string GroupedNumber(long long n);
// `pattern` with its first "%s" replaced by the shown count and its second by
// the total, both grouped.
//   ("%s of %s", 12, 10000) => "12 of 10\u202F000"
[[nodiscard]] std::string ListCountText(std::string_view pattern, int shown, int total);

class CConfigPage;
class CListTransfer;

// The window that hosts the pages gives them the cache, the working list,
// the shared selection (the index, in the pages' selectors, of the
// configuration the pages show; -1 before the first selection), the control
// that takes the focus after a page is shown, and the pages it hosts; it
// hears when a page becomes modified.
class CPageHost {
 public:
  virtual ~CPageHost() = default;
  virtual CDataCache& Cache() = 0;
  virtual CConfigItemList& WorkingList() = 0;
  virtual std::int16_t& SharedSelection() = 0;
  virtual ui::Control* PageSelector() = 0;
  virtual std::vector<CConfigPage*> Pages() = 0;
  // A page that was not modified is now (SetModified).
  virtual void PageModified() {}
};

class CConfigPage : public ui::Dialog {
 public:
  explicit CConfigPage(int template_id);

  // Set by the host before the page is created.
  void SetHost(CPageHost* host) { host_ = host; }
  [[nodiscard]] CPageHost* GetHost() const { return host_; }

  // After the host rebuilt the working list: the controls as after
  // initialisation, the selector refilled, the configuration shown before
  // selected again when it is still there. Not modified afterwards.
  void Revert();
  // Drops the control edits made since the configuration was selected.
  void Undo();

  // Hands the page's data to the cache on save; false when a part of the
  // save the page makes itself failed (its error box has been shown).
  virtual bool CollectForSave(std::vector<CConfigRef>& save_list);

  [[nodiscard]] bool IsInitialised() const { return initialised_ != 0; }
  [[nodiscard]] bool IsModified() const { return modified_ != 0; }
  // Marks the page modified; the host hears of the first mark.
  void SetModified();
  [[nodiscard]] bool NeedsRefill() const { return needs_refill_ != 0; }
  void SetNeedsRefill() { needs_refill_ = 1; }
  [[nodiscard]] CConfigItem* CurrentItem() const { return current_; }

 protected:
  // Copies the controls into the current item (nothing when it is null).
  virtual void StoreControls() {}
  // Shows the current item in the controls.
  virtual void LoadControls() {}
  // Brings the controls back to their content after initialisation.
  virtual void ResetPage() {}
  // Redisplays what the page shows of the configuration, dropping edits.
  virtual void UndoControls() {}
  // The page's own first filling of its controls.
  virtual void InitControls() {}

  bool OnInitDialog() override;
  void OnShowWindow(bool show) override;
  void DoDataExchange(ui::DataExchange& dx) override;

  // Rebuilds the selector from the working list (deleted items left out),
  // selects the first entry and runs SelectionChanged.
  void FillSelector();
  // Stores the controls into the item being left, records the selection as
  // the shared one and shows the selected item.
  void SelectionChanged();
  // The item of selector entry `index` (null for a bad index).
  [[nodiscard]] CConfigItem* ItemOfEntry(int index) const;
  // Calls copy(item, entry) for every item the selector lists that is not
  // deleted and has its cache entry: how a page hands its part of the items
  // to the cache on save.
  template <class Copy>
  void ForEachCachedItem(Copy copy) const {
    for (int i = 0; i < selector_.GetCount(); ++i) {
      CConfigItem* item = ItemOfEntry(i);
      if (item != nullptr && item->deleted == 0 && item->cache_ref.IsResolved())
        copy(*item, *item->cache_ref.GetEntry());
    }
  }
  [[nodiscard]] CDataCache& Cache() const { return host_->Cache(); }
  void SetCurrentItem(CConfigItem* item) { current_ = item; }
  // The keys of the member lists 1018 / 1020 of `transfer`: Enter in 1018
  // runs `move_in`, Enter or Delete in 1020 `move_out`, each only when that
  // list has a selected item; typing in a filter field narrows its list,
  // Enter there takes the focus to that list.
  void MapMemberListKeys(CListTransfer& transfer, std::function<void()> move_in, std::function<void()> move_out);

  ui::ComboBox selector_;

 private:
  CPageHost* host_ = nullptr;
  std::int16_t needs_refill_ = 0;
  CConfigItem* current_ = nullptr;
  std::int16_t initialised_ = 0;
  std::int16_t modified_ = 0;
};

// Moves items between list A (the other items) and list B (the member
// items) of a page with two buttons; every item carries the index of the
// cache entry it stands for.
class CListTransfer {
 public:
  // Remembers the controls and disables both buttons.
  void Init(CConfigPage* owner, ui::ListBox* a, ui::ListBox* b, ui::Button* a_to_b, ui::Button* b_to_a);
  [[nodiscard]] bool IsInitialised() const { return initialised_; }
  [[nodiscard]] CConfigPage* Owner() const { return owner_; }
  [[nodiscard]] ui::ListBox* ListA() const { return a_; }
  [[nodiscard]] ui::ListBox* ListB() const { return b_; }

  // After Init: the filter fields of A and B and the texts that count what
  // each list shows, controls of `dialog` (those it lacks are left out);
  // the counts are shown at once. The filter text stays when the lists
  // are refilled (another configuration, Undo, Revert): only the person changes it.
  void AttachFilters(ui::Dialog& dialog, int a_filter, int a_count, int b_filter, int b_count);
  // After the text of filter field `id` changed: its list shows the items
  // whose text contains it (A-Z case-blind); what the filter hides loses its
  // selection, and the list's button follows what stays selected.
  void FilterChanged(int id);
  [[nodiscard]] int FilterListOf(int id) const;
  // Shows both counts anew, after a page changed the lists' items itself.
  void ShowCounts();

  // The selected items, last to first, move to the other list and are
  // selected there; the button just used is disabled, the other enabled.
  // Only what is shown can be selected, so a filter's hidden items stay put.
  // Each list is replaced in one call, however many items move.
  void MoveAToB();
  void MoveBToA();
  // After a selection change in `list`: its button is enabled when it has a
  // selected item; the other list is deselected and its button disabled.
  void SelectionChanged(const ui::ListBox* list);
  // Makes list B hold the items of `members` (cache indexes): B's other
  // items move back to A, then the members found in A move to B, selected
  // (unless B's filter hides them); A ends with nothing selected. Both lists
  // are replaced in one call each.
  void ShowMembers(const std::vector<std::int32_t>& members);

 private:
  static void Move(ui::ListBox& from, ui::ListBox& to, ui::Button& forward, ui::Button& back);
  void ShowCount(const ui::ListBox& list, ui::Static& count) const;

  bool initialised_ = false;
  ui::Edit a_filter_, b_filter_;
  ui::Static a_count_, b_count_;
  CConfigPage* owner_ = nullptr;
  ui::ListBox* a_ = nullptr;
  ui::ListBox* b_ = nullptr;
  ui::Button* a_to_b_ = nullptr;
  ui::Button* b_to_a_ = nullptr;
};

}  // namespace bmx::app
