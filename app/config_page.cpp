// The page base: the configuration selector, the shared selection, showing a
// page, revert and undo; and the list transfer.
#include "app/config_page.hpp"

#include <algorithm>

#include "app/resource_ids.hpp"
#include "ui/data_exchange.hpp"
#include "ui/ids.hpp"

namespace bmx::app {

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

CConfigPage::CConfigPage(int template_id) : Dialog(template_id) {
  OnNotify(kIdConfigSelector, ui::Notify::kSelEndOk, [this] { SelectionChanged(); });
}

bool CConfigPage::CollectForSave(std::vector<CConfigRef>&) { return true; }

bool CConfigPage::OnInitDialog() {
  Dialog::OnInitDialog();
  InitControls();
  FillSelector();
  modified_ = 0;
  initialised_ = 1;
  return true;
}

void CConfigPage::SetModified() {
  if (modified_ != 0) return;
  modified_ = 1;
  if (host_ != nullptr) host_->PageModified();
}

void CConfigPage::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  ui::ExchangeControl(dx, kIdConfigSelector, selector_);
}

CConfigItem* CConfigPage::ItemOfEntry(int index) const {
  if (index < 0 || index >= selector_.GetCount()) return nullptr;
  return reinterpret_cast<CConfigItem*>(selector_.GetItemData(index));
}

void CConfigPage::FillSelector() {
  selector_.ResetContent();
  if (host_ != nullptr)
    for (CConfigItem& item : host_->WorkingList()) {
      if (item.deleted != 0) continue;
      const int at = selector_.AddString(item.name);
      selector_.SetItemData(at, reinterpret_cast<ui::ItemData>(&item));
    }
  selector_.SetCurSel(selector_.GetCount() > 0 ? 0 : -1);
  SelectionChanged();
}

void CConfigPage::SelectionChanged() {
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
  if (selector_.GetCurSel() != shared) {
    selector_.SetCurSel(shared);
    SelectionChanged();
  }
  selector_.SetFocus();
  if (ui::Control* page_selector = host_->PageSelector()) page_selector->SetFocus();
}

void CConfigPage::Revert() {
  if (initialised_ != 0) {
    current_ = nullptr;
    const int index = selector_.GetCurSel();
    const bool had = index != ui::kErr;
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
  modified_ = 0;
}

void CConfigPage::Undo() {
  if (initialised_ == 0) return;
  current_ = nullptr;
  UndoControls();
  SelectionChanged();
}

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
  for (int i = from.GetCount() - 1; i >= 0; --i) {
    if (!from.GetSel(i)) continue;
    const int at = to.AddString(from.GetText(i));
    to.SetSel(at, true);
    to.SetItemData(at, from.GetItemData(i));
    from.DeleteString(i);
  }
  forward.EnableWindow(false);
  back.EnableWindow(true);
}

void CListTransfer::MoveAToB() {
  if (initialised_) Move(*a_, *b_, *a_to_b_, *b_to_a_);
}

void CListTransfer::MoveBToA() {
  if (initialised_) Move(*b_, *a_, *b_to_a_, *a_to_b_);
}

void CListTransfer::ShowMembers(const std::vector<std::int32_t>& members) {
  if (!initialised_) return;
  b_->SetSel(-1, false);
  bool any = false;
  for (int i = 0; i < b_->GetCount(); ++i)
    if (std::find(members.begin(), members.end(), CacheIndex(b_->GetItemData(i))) == members.end()) {
      b_->SetSel(i, true);
      any = true;
    }
  if (any) MoveBToA();

  a_->SetSel(-1, false);
  any = false;
  for (const std::int32_t index : members)
    for (int i = 0; i < a_->GetCount(); ++i)
      if (CacheIndex(a_->GetItemData(i)) == index) {
        a_->SetSel(i, true);
        any = true;
        break;
      }
  if (any) MoveAToB();
}

void CListTransfer::SelectionChanged(const ui::ListBox* list) {
  if (!initialised_) return;
  const bool from_a = list == a_;
  ui::ListBox& other = from_a ? *b_ : *a_;
  ui::Button& own_button = from_a ? *a_to_b_ : *b_to_a_;
  ui::Button& other_button = from_a ? *b_to_a_ : *a_to_b_;
  own_button.EnableWindow(list->GetSelCount() > 0);
  other.SetSel(-1, false);
  other_button.EnableWindow(false);
}

}  // namespace bmx::app
