// The page base: the configuration selector, the shared selection, showing a
// page, revert and undo; and the list transfer.
#include "app/config_page.hpp"

#include <unordered_set>
#include <utility>

#include "app/resource_ids.hpp"
#include "ui/application.hpp"
#include "ui/data_exchange.hpp"
#include "ui/ids.hpp"

namespace bmx::app {

// Clearing the list destroys the old items, so pointers to them in a page's selector or current
// item dangle until Revert has run on that page. The new items keep is_new and deleted at 0.
void BuildWorkingList(CDataCache& cache, CConfigItemList& list) {
  list.clear();
  for (const CConfigRef& ref : cache.ConfigRefs()) {
    const CConfigEntry& e = *ref.GetEntry();
    CConfigItem item;
    item.name = e.name;
    item.settings = e.settings;
    item.cache_ref = ref;
    item.products = e.products;
    item.clients = e.clients;
    item.os_code = e.os_code;
    item.stored = 1;
    list.push_back(std::move(item));
  }
}

std::string GroupedNumber(long long n) {
  const bool negative = n < 0;
  // Negating in unsigned arithmetic also covers the smallest long long, whose magnitude does not
  // fit the signed type.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before a digit when the digits from there to the end are a multiple of
    // three: 1234567 has seven digits, so at i = 1 and i = 4, giving 1, 234 and 567.
    if (i > 0 && digits.size() >= 4 && (digits.size() - i) % 3 == 0) out += "\u202F";
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string ListCountText(std::string_view pattern, int shown, int total) {
  std::string out(pattern);
  for (const int n : {shown, total}) {
    // Each search starts at the front; the first placeholder is gone by the second round, so the
    // total lands in the next one. A pattern with fewer placeholders just ends the loop.
    const std::size_t at = out.find("%s");
    if (at == std::string::npos) break;
    const std::string number = GroupedNumber(n);
    out.replace(at, 2, number);
  }
  return out;
}

CConfigPage::CConfigPage(int template_id) : Dialog(template_id) {
  OnNotify(kIdConfigSelector, ui::Notify::kSelEndOk, [this] { SelectionChanged(); });
}

bool CConfigPage::CollectForSave(std::vector<CConfigRef>&) { return true; }

bool CConfigPage::OnInitDialog() {
  Dialog::OnInitDialog();
  // The controls get their content first, since FillSelector ends by calling LoadControls. The
  // flags come last: filling does not count as an edit, and IsInitialised stays false until all is
  // in place.
  InitControls();
  FillSelector();
  modified_ = 0;
  initialised_ = 1;
  return true;
}

void CConfigPage::SetModified() {
  // Later edits stop here, so the host is told once until Revert clears the mark.
  if (modified_ != 0) return;
  modified_ = 1;
  if (host_ != nullptr) host_->PageModified();
}

void CConfigPage::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  ui::ExchangeControl(dx, kIdConfigSelector, selector_);
}

CConfigItem* CConfigPage::ItemOfEntry(int index) const {
  // SelectionChanged passes the selector's index on unchecked; a negative one, as with an empty
  // selector, gives a null current item.
  if (index < 0 || index >= selector_.GetCount()) return nullptr;
  return reinterpret_cast<CConfigItem*>(selector_.GetItemData(index));
}

// The SelectionChanged at the end first stores the controls into the item still current. A caller
// whose old items are gone must therefore set current_ to null beforehand, as Revert does.
void CConfigPage::FillSelector() {
  selector_.ResetContent();
  if (host_ != nullptr)
    for (CConfigItem& item : host_->WorkingList()) {
      if (item.deleted != 0) continue;
      const int at = selector_.AddString(item.name);
      // The item goes to the position AddString returned, as a sorted box need not append at the
      // end. The data is a pointer into the host's list, whose nodes do not move.
      selector_.SetItemData(at, reinterpret_cast<ui::ItemData>(&item));
    }
  selector_.SetCurSel(selector_.GetCount() > 0 ? 0 : -1);
  SelectionChanged();
}

void CConfigPage::SelectionChanged() {
  // Must precede the change of current_: the controls still show the old item, and storing later
  // would write its values into the new one.
  StoreControls();
  const int index = selector_.GetCurSel();
  if (host_ != nullptr) host_->SharedSelection() = static_cast<std::int16_t>(index);
  current_ = ItemOfEntry(index);
  LoadControls();
}

void CConfigPage::OnShowWindow(bool show) {
  Dialog::OnShowWindow(show);
  if (!show || initialised_ == 0 || host_ == nullptr) return;
  // Refilling selects the first entry and records it as the shared
  // selection; the one the other pages show is the one to show here.
  const std::int16_t shared = host_->SharedSelection();
  if (needs_refill_ != 0) {
    FillSelector();
    needs_refill_ = 0;
  }
  // After a refill entry 0 is selected and recorded; if the pages shared entry 3, this selects 3
  // and records it again. Without a refill it catches up with a choice made on another page.
  if (selector_.GetCurSel() != shared) {
    selector_.SetCurSel(shared);
    SelectionChanged();
  }
  selector_.SetFocus();
  // Takes the focus from the selector again when the host has such a control.
  if (ui::Control* page_selector = host_->PageSelector()) page_selector->SetFocus();
}

void CConfigPage::Revert() {
  if (initialised_ != 0) {
    // The old item may already be destroyed; with null, StoreControls has nothing to write to when
    // the selector is refilled.
    current_ = nullptr;
    const int index = selector_.GetCurSel();
    const bool had = index != ui::kErr;
    // The text is taken before the refill empties the selector, and the entry is looked up by it
    // because its index may have changed. If it is gone, the first entry stays selected.
    const std::string text = had ? selector_.GetText(index) : std::string();
    ResetPage();
    FillSelector();
    if (had) {
      const int found = selector_.FindStringExact(-1, text);
      if (found != ui::kErr) {
        selector_.SetCurSel(found);
        SelectionChanged();
      }
    }
  }
  // Comes last so that marks set while the controls were refilled are dropped too.
  modified_ = 0;
}

void CConfigPage::Undo() {
  if (initialised_ == 0) return;
  // Keeps the StoreControls call inside SelectionChanged from writing the very edits that are to
  // be dropped. The modified mark is left as it was.
  current_ = nullptr;
  UndoControls();
  SelectionChanged();
}

// The pointers are kept but not owned, so the controls must outlive their use here.
void CListTransfer::Init(CConfigPage* owner, ui::ListBox* a, ui::ListBox* b, ui::Button* a_to_b, ui::Button* b_to_a) {
  owner_ = owner;
  a_ = a;
  b_ = b;
  a_to_b_ = a_to_b;
  b_to_a_ = b_to_a;
  initialised_ = true;
  a_to_b_->EnableWindow(false);
  b_to_a_->EnableWindow(false);
}

void CListTransfer::Move(ui::ListBox& from, ui::ListBox& to, ui::Button& forward, ui::Button& back) {
  // As if each selected item, last to first, were added to `to` and deleted
  // from `from`: a sorted list places equal texts in that order too.
  std::vector<ui::Item> items = from.GetItems();
  std::vector<ui::Item> into = to.GetItems();
  const std::size_t before = into.size();
  // With items a, b and c, of which a and c are selected, `to` receives c, then a, and `from`
  // keeps b. Copies carry their selected flag along, so they arrive selected.
  for (std::size_t i = items.size(); i-- > 0;)
    if (items[i].selected && items[i].shown) into.push_back(items[i]);
  if (into.size() != before) {
    std::vector<ui::Item> kept;
    // The difference in size is the number of items moved.
    kept.reserve(items.size() - (into.size() - before));
    for (ui::Item& item : items)
      if (!(item.selected && item.shown)) kept.push_back(std::move(item));
    to.SetItems(std::move(into));
    from.SetItems(std::move(kept));
  }
  forward.EnableWindow(false);
  back.EnableWindow(true);
}

void CListTransfer::MoveAToB() {
  if (!initialised_) return;
  Move(*a_, *b_, *a_to_b_, *b_to_a_);
  ShowCounts();
}

void CListTransfer::MoveBToA() {
  if (!initialised_) return;
  Move(*b_, *a_, *b_to_a_, *a_to_b_);
  ShowCounts();
}

void CListTransfer::ShowMembers(const std::vector<std::int32_t>& members) {
  if (!initialised_) return;
  // Duplicate members collapse here, and an index found in neither list has no effect.
  const std::unordered_set<std::int32_t> wanted(members.begin(), members.end());
  const auto member = [&](const ui::Item& item) { return wanted.count(CacheIndex(item.data)) != 0; };
  std::vector<ui::Item> a = a_->GetItems(), b = b_->GetItems();
  // As a move of B's other items to A followed by a move of A's members to
  // B: A keeps its others and gets B's (last to first), unselected; B keeps
  // its members, unselected, and gets A's (last to first), selected.
  std::vector<ui::Item> new_a, new_b;
  new_a.reserve(a.size() + b.size());
  bool moved_out = false, moved_in = false;
  for (const ui::Item& item : b)
    if (member(item)) {
      new_b.push_back(item);
      new_b.back().selected = false;
    }
  for (const ui::Item& item : a)
    if (!member(item)) new_a.push_back(item);
  // The items are moved out from here on; that is fine because the members of B were copied above
  // and each item is tested before it is moved.
  for (std::size_t i = b.size(); i-- > 0;)
    if (!member(b[i])) {
      new_a.push_back(std::move(b[i]));
      moved_out = true;
    }
  for (std::size_t i = a.size(); i-- > 0;)
    if (member(a[i])) {
      new_b.push_back(std::move(a[i]));
      new_b.back().selected = true;
      moved_in = true;
    }
  // Covers the items that came from B as well, which may have been selected there.
  for (ui::Item& item : new_a) item.selected = false;
  if (moved_out || moved_in) {
    a_->SetItems(std::move(new_a));
    b_->SetItems(std::move(new_b));
  } else {
    // Membership is unchanged, so clearing the selection is enough and the lists need not be
    // replaced.
    a_->SetSel(-1, false);
    b_->SetSel(-1, false);
  }
  if (moved_out) {
    b_to_a_->EnableWindow(false);
    a_to_b_->EnableWindow(true);
  }
  // Runs after the block above, so when items went both ways this one decides: B then holds the
  // selected items, and its button is the one enabled.
  if (moved_in) {
    a_to_b_->EnableWindow(false);
    b_to_a_->EnableWindow(true);
  }
  ShowCounts();
}

void CListTransfer::SelectionChanged(const ui::ListBox* list) {
  if (!initialised_) return;
  // Anything other than list A is taken for list B.
  const bool from_a = list == a_;
  ui::ListBox& other = from_a ? *b_ : *a_;
  ui::Button& own_button = from_a ? *a_to_b_ : *b_to_a_;
  ui::Button& other_button = from_a ? *b_to_a_ : *a_to_b_;
  own_button.EnableWindow(list->GetSelCount() > 0);
  // Clearing the other side keeps a selection, and an enabled button, in one list at a time.
  other.SetSel(-1, false);
  other_button.EnableWindow(false);
}

void CListTransfer::AttachFilters(ui::Dialog& dialog, int a_filter, int a_count, int b_filter, int b_count) {
  (void)a_filter_.Attach(dialog, a_filter);
  (void)b_filter_.Attach(dialog, b_filter);
  (void)a_count_.Attach(dialog, a_count);
  (void)b_count_.Attach(dialog, b_count);
  ShowCounts();
}

int CListTransfer::FilterListOf(int id) const {
  // Gives the list's control id, or 0 when `id` is not an attached filter field.
  if (a_filter_.IsAttached() && a_filter_.GetDlgCtrlID() == id) return a_ != nullptr ? a_->GetDlgCtrlID() : 0;
  if (b_filter_.IsAttached() && b_filter_.GetDlgCtrlID() == id) return b_ != nullptr ? b_->GetDlgCtrlID() : 0;
  return 0;
}

void CListTransfer::FilterChanged(int id) {
  if (!initialised_) return;
  const bool of_a = a_filter_.IsAttached() && a_filter_.GetDlgCtrlID() == id;
  const bool of_b = b_filter_.IsAttached() && b_filter_.GetDlgCtrlID() == id;
  if (!of_a && !of_b) return;
  ui::ListBox& list = of_a ? *a_ : *b_;
  list.SetFilter((of_a ? a_filter_ : b_filter_).GetWindowText());
  // Hidden items lost their selection: the button moves only what stays.
  (of_a ? *a_to_b_ : *b_to_a_).EnableWindow(list.GetSelCount() > 0);
  ShowCounts();
}

void CListTransfer::ShowCount(const ui::ListBox& list, ui::Static& count) const {
  if (!count.IsAttached()) return;
  std::string pattern;
  const ui::Application* app = ui::GetApp();
  // A missing or empty resource string falls back to the built-in pattern.
  if (app == nullptr || !app->LoadString(kStrListCount, pattern) || pattern.empty()) pattern = "%s of %s";
  count.SetWindowText(ListCountText(pattern, list.GetShownCount(), list.GetCount()));
}

void CListTransfer::ShowCounts() {
  if (!initialised_) return;
  ShowCount(*a_, a_count_);
  ShowCount(*b_, b_count_);
}

void CConfigPage::MapMemberListKeys(CListTransfer& transfer, std::function<void()> move_in,
                                    std::function<void()> move_out) {
  // The lists are known once the transfer is initialised, after this runs.
  const auto when_selected = [&transfer](bool of_a, std::function<void()> move) {
    // The lists are fetched when the key is pressed, not when the handler is set up. `transfer` is
    // held by reference and must live as long as the handlers.
    return [&transfer, of_a, move = std::move(move)] {
      const ui::ListBox* list = of_a ? transfer.ListA() : transfer.ListB();
      if (list != nullptr && list->GetSelCount() > 0) move();
    };
  };
  OnNotify(kIdOtherList, ui::Notify::kEnterKey, when_selected(true, move_in));
  OnNotify(kIdMemberList, ui::Notify::kEnterKey, when_selected(false, move_out));
  OnNotify(kIdMemberList, ui::Notify::kDeleteKey, when_selected(false, move_out));
  for (const int filter : {kIdOtherFilter, kIdMemberFilter}) {
    OnNotify(filter, ui::Notify::kChange, [&transfer, filter] { transfer.FilterChanged(filter); });
    OnNotify(filter, ui::Notify::kEnterKey, [this, &transfer, filter] {
      // An id without a control, such as the 0 for an unknown filter, leaves the focus where it
      // is.
      if (ui::Control* list = GetDlgItem(transfer.FilterListOf(filter))) list->SetFocus();
    });
  }
}

}  // namespace bmx::app
