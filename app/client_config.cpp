// The configuration page, its product lists and the name dialog.
#include "app/client_config.hpp"

#include <algorithm>

#include "admin/names.hpp"
#include "app/resource_ids.hpp"
#include "ui/application.hpp"
#include "ui/data_exchange.hpp"
#include "ui/ids.hpp"
#include "ui/message_box.hpp"

namespace bmx::app {
namespace {

// Shown when the resource module has no text of its own for it.
constexpr const char* kNameNotStorableText =
    "A configuration name cannot begin or end with a blank or hold a line break. Please choose another name.";

}  // namespace

// ---- CProductListBox

std::string CProductListBox::ItemText(const CProductEntry& product) {
  // A label "Tools" with version "2.1" gives "Tools (2.1)". The text is for display, the item data
  // is what identifies the product.
  return product.label + " (" + product.version + ")";
}

// The product index is attached only when the row was added, and a failed add is passed to the
// caller as kErr.
int CProductListBox::AddProduct(const CProductEntry& product) {
  const int at = AddString(ItemText(product));
  if (at != ui::kErr) SetItemData(at, static_cast<ui::ItemData>(product.index));
  return at;
}

// Keeps the rows already present and adds to them, so a refill needs ResetContent first.
void CProductListBox::AddAllProducts(const std::vector<std::int32_t>& except) {
  std::vector<ui::Item> items = GetItems();
  for (const CProductRef& ref : products_) {
    const CProductEntry* p = ref.GetEntry();
    // Filter 0 lets every OS kind through. With filter 3, a product of kind 3 is added and one of
    // kind 4 is skipped.
    if (p == nullptr || (os_filter_ != 0 && p->os_kind != os_filter_)) continue;
    if (std::find(except.begin(), except.end(), p->index) != except.end()) continue;
    items.push_back(ui::Item{ItemText(*p), static_cast<ui::ItemData>(p->index)});
  }
  SetItems(std::move(items));
}

int CProductListBox::FindProduct(std::int32_t index) const {
  for (int i = 0; i < GetCount(); ++i)
    if (CacheIndex(GetItemData(i)) == index) return i;
  return ui::kErr;
}

// Runs from the last row to the first because a deletion moves the later rows up: after deleting
// row 2, the old row 3 is row 2, and an ascending loop would step over it. A row whose index
// matches no resolved product in products_ is deleted too.
void CProductListBox::RemoveOtherKinds(std::int16_t kind) {
  for (int i = GetCount() - 1; i >= 0; --i) {
    const std::int32_t index = CacheIndex(GetItemData(i));
    const auto it = std::find_if(products_.begin(), products_.end(),
                                 [&](const CProductRef& r) { return r.IsResolved() && r.Index() == index; });
    if (it == products_.end() || it->GetEntry()->os_kind != kind) DeleteString(i);
  }
}

// ---- CNameDialog

CNameDialog::CNameDialog(ui::Dialog* parent) : Dialog(kNameDialogTemplate, parent) {
  // The edit text is read into name before the test, so OK follows the text after each change. A
  // name of blanks alone counts as not empty here, OnNew makes the further checks.
  OnNotify(kIdNameEdit, ui::Notify::kChange, [this] {
    UpdateData(true);
    if (ui::Control* ok = GetDlgItem(ui::kIdOk)) ok->EnableWindow(!name.empty());
  });
}

void CNameDialog::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  ui::ExchangeText(dx, kIdNameEdit, name);
}

// Reads the text a last time before closing, since OnNew takes name from the dialog object after
// DoModal returns.
void CNameDialog::OnOK() {
  UpdateData(true);
  EndDialog(ui::kIdOk);
}

// ---- CClientConfig

CClientConfig::CClientConfig() : CConfigPage(kClientConfigTemplate) {
  OnNotify(kIdAddButton, ui::Notify::kClicked, [this] { MoveIn(); });
  OnNotify(kIdRemoveButton, ui::Notify::kClicked, [this] { MoveOut(); });
  OnNotify(kIdNewButton, ui::Notify::kClicked, [this] { OnNew(); });
  OnNotify(kIdDeleteButton, ui::Notify::kClicked, [this] { OnDelete(); });
  OnNotify(kIdOsSelector, ui::Notify::kSelEndOk, [this] { OsSelected(); });
  OnNotify(kIdMemberList, ui::Notify::kSelChange, [this] { transfer_.SelectionChanged(&members_); });
  OnNotify(kIdOtherList, ui::Notify::kSelChange, [this] { transfer_.SelectionChanged(&other_); });
  OnNotify(kIdOtherList, ui::Notify::kDoubleClicked, [this] { MoveIn(); });
  OnNotify(kIdMemberList, ui::Notify::kDoubleClicked, [this] { MoveOut(); });
  // The mapped keys take the same two paths as the buttons and double clicks, so a move made from
  // the keyboard also marks the page modified.
  MapMemberListKeys(transfer_, [this] { MoveIn(); }, [this] { MoveOut(); });
}

void CClientConfig::DoDataExchange(ui::DataExchange& dx) {
  CConfigPage::DoDataExchange(dx);
  ui::ExchangeControl(dx, kIdOtherList, other_);
  ui::ExchangeControl(dx, kIdMemberList, members_);
  ui::ExchangeControl(dx, kIdOsSelector, os_);
  ui::ExchangeControl(dx, kIdRemoveButton, remove_);
  ui::ExchangeControl(dx, kIdAddButton, add_);
  ui::ExchangeText(dx, kIdConfigNote, note_);
  ui::ExchangeControl(dx, kIdNewButton, new_);
  ui::ExchangeControl(dx, kIdDeleteButton, delete_);
}

bool CClientConfig::OnInitDialog() {
  CConfigPage::OnInitDialog();
  // With no configuration there is nothing to delete. OnNew enables the button again, and OnDelete
  // disables it when the last entry goes.
  delete_.EnableWindow(selector_.GetCount() > 0);
  return true;
}

// Both lists get the same product references, since either may have to turn an index back into a
// product. The other list is filled once before transfer_ receives it, and the closing OsSelected
// refills it for the preselected system.
void CClientConfig::InitControls() {
  const std::vector<CProductRef> products = Cache().ProductRefs();
  other_.SetProducts(products);
  members_.SetProducts(products);
  other_.ResetContent();
  other_.AddAllProducts();
  transfer_.Init(this, &other_, &members_, &add_, &remove_);
  transfer_.AttachFilters(*this, kIdOtherFilter, kIdOtherCount, kIdMemberFilter, kIdMemberCount);
  os_.ResetContent();
  // Both ends of the code range are included. Each row carries its code as item data, so later
  // reads do not depend on the row's position.
  for (std::int16_t code = kFirstOsCode; code <= kLastOsCode; ++code) {
    const int at = os_.AddString(CDataCache::OsTextFromCode(code));
    os_.SetItemData(at, static_cast<ui::ItemData>(code));
    if (code == kProductOsKind) os_.SetCurSel(at);
  }
  OsSelected();
}

// No chosen row gives filter 0, which ShowOtherProducts treats as all systems.
void CClientConfig::OsSelected() {
  const int sel = os_.GetCurSel();
  product_filter_ = sel == ui::kErr ? std::int16_t{0} : static_cast<std::int16_t>(os_.GetItemData(sel));
  ShowOtherProducts();
  SetModified();
}

void CClientConfig::ShowOtherProducts() {
  // Every installed product for the chosen OS (all for none) that is not
  // already a member: each choice shows its own products, whatever came before.
  other_.SetOsFilter(product_filter_);
  other_.ResetContent();
  std::vector<std::int32_t> members;
  // Members are taken from the list on screen and not from the working item, so moves not yet
  // stored count and no product appears on both sides.
  for (int i = 0; i < members_.GetCount(); ++i) members.push_back(CacheIndex(members_.GetItemData(i)));
  other_.AddAllProducts(members);
  transfer_.ShowCounts();
}

// Shows the current item in three steps: the members through transfer_, then members the filter
// left out, then the OS. Choosing the OS row does not assign product_filter_, which keeps the
// value last applied.
void CClientConfig::LoadControls() {
  const CConfigItem* item = CurrentItem();
  std::vector<std::int32_t> members;
  if (item != nullptr)
    for (const CProductRef& r : item->products)
      if (r.IsResolved()) members.push_back(r.Index());
  transfer_.ShowMembers(members);

  if (item != nullptr) {
    // A product the OS filter keeps out of 1018 is still one of the
    // configuration's: it is shown among them, not dropped.
    for (const CProductRef& r : item->products)
      if (r.IsResolved() && members_.FindProduct(r.Index()) == ui::kErr) members_.AddProduct(*r.GetEntry());

    // Stays kErr when no row carries the item's code, and then no system is chosen. StoreControls
    // maps that state back to code 0.
    int os_entry = ui::kErr;
    for (int i = 0; i < os_.GetCount(); ++i)
      if (static_cast<std::int16_t>(os_.GetItemData(i)) == item->os_code) os_entry = i;
    os_.SetCurSel(os_entry);
  }

  members_.SetSel(-1, false);
  transfer_.SelectionChanged(&members_);
  // Counted again because the rows added above went straight into the member list and not through
  // transfer_.
  transfer_.ShowCounts();
  UpdateData(false);
}

// Replaces the item's products and OS code with what the controls show. The note is exchanged as
// well but is not copied into the item.
void CClientConfig::StoreControls() {
  CConfigItem* item = CurrentItem();
  if (item == nullptr) return;
  UpdateData(true);
  item->products.clear();
  for (int i = 0; i < members_.GetCount(); ++i)
    item->products.push_back(Cache().ProductByIndex(CacheIndex(members_.GetItemData(i))));
  const int sel = os_.GetCurSel();
  item->os_code = sel == ui::kErr ? std::int16_t{0} : static_cast<std::int16_t>(os_.GetItemData(sel));
}

// The members are emptied first because ShowOtherProducts leaves out whatever is still in that
// list. The OS selector and the working item are not changed.
void CClientConfig::ResetPage() {
  // The product list as at initialisation, filtered for the products' own OS.
  members_.ResetContent();
  product_filter_ = kProductOsKind;
  ShowOtherProducts();
}

void CClientConfig::UndoControls() { ResetPage(); }

void CClientConfig::MoveIn() {
  transfer_.MoveAToB();
  SetModified();
}

void CClientConfig::MoveOut() {
  transfer_.MoveBToA();
  SetModified();
}

// This page is left out because OnNew and OnDelete update its own selector directly.
void CClientConfig::OtherPagesNeedRefill() {
  for (CConfigPage* page : GetHost()->Pages())
    if (page != this) page->SetNeedsRefill();
}

// Each refusal returns before the selector or the working list is touched, so a rejected name
// leaves no trace.
void CClientConfig::OnNew() {
  CNameDialog dialog(this);
  if (dialog.DoModal() != ui::kIdOk) return;
  const std::string name = dialog.name;
  if (name.find(',') != std::string::npos) {
    ui::MessageBox(kStrNameHasComma);
    return;
  }
  // Refused here rather than lost at save time: the group file could not
  // hold the name as a section that reads back as itself.
  if (!admin::section_name_storable(name)) {
    std::string text;
    const ui::Application* app = ui::GetApp();
    if (app == nullptr || !app->LoadString(kStrNameNotStorable, text) || text.empty()) text = kNameNotStorableText;
    ui::MessageBox(text);
    return;
  }
  if (admin::names_equal(name, admin::kNewClients) || admin::names_equal(name, admin::kConflictResolution)) {
    ui::MessageBox(kStrNameReserved);
    return;
  }
  // Searches the selector and not the working list. A deleted configuration has lost its entry
  // there, so its name can be used again in the same run.
  if (selector_.FindStringExact(-1, name) != ui::kErr) {
    ui::MessageBox(kStrNameExists);
    return;
  }
  const int at = selector_.AddString(name);
  CConfigItem created;
  created.name = name;
  created.is_new = 1;
  CConfigItemList& list = GetHost()->WorkingList();
  list.push_back(std::move(created));
  // The entry holds the address of the element inside the working list, so it is taken after
  // push_back, and the list must not move its elements while entries point to them.
  selector_.SetItemData(at, reinterpret_cast<ui::ItemData>(&list.back()));
  selector_.SetCurSel(at);
  SelectionChanged();
  OtherPagesNeedRefill();
  SetModified();
  delete_.EnableWindow(true);
}

void CClientConfig::OnDelete() {
  if (selector_.GetCount() == 0) {
    delete_.EnableWindow(false);
    return;
  }
  CConfigItem* item = CurrentItem();
  // The question names what it deletes and answers No to Enter: a second
  // Enter after a deletion must not delete the next configuration.
  std::string question = LoadString(kStrDeleteQuestion);
  if (const std::size_t at = question.find("%s"); at != std::string::npos)
    question.replace(at, 2, item != nullptr ? item->name : std::string());
  if (ui::MessageBox(question, ui::MessageButtons::kYesNo, ui::MessageIcon::kQuestion,
                     ui::MessageDefault::kSecond) != ui::kIdYes)
    return;
  const int entry = selector_.GetCurSel();
  if (item == nullptr || entry == ui::kErr) return;
  // The item is only marked and stays in the working list, where the save looks for it: a stored
  // one is then deleted from the cache, one never stored is passed over.
  item->deleted = 1;
  // Without a current item StoreControls returns at once, so the lists still on screen cannot be
  // written into the item just deleted or into the next one.
  SetCurrentItem(nullptr);
  selector_.DeleteString(entry);
  OtherPagesNeedRefill();
  // The first remaining entry becomes current, or none (-1) when the selector is empty.
  selector_.SetCurSel(selector_.GetCount() > 0 ? 0 : -1);
  SelectionChanged();
  SetModified();
  if (selector_.GetCount() == 0) delete_.EnableWindow(false);
}

// Walks the selector entries, so the save list follows their order and deleted configurations are
// absent. If the save fails later, CAdminDialog::Save clears the references of the items that had
// none before, and the next attempt appends them again.
bool CClientConfig::CollectForSave(std::vector<CConfigRef>& save_list) {
  if (!IsInitialised()) return true;
  StoreControls();
  for (int i = 0; i < selector_.GetCount(); ++i) {
    CConfigItem* item = ItemOfEntry(i);
    if (item == nullptr || item->deleted != 0) continue;
    // A configuration made in this run gets its cache entry at its first
    // save, and only then: a second save finds it there.
    if (item->stored == 0 && !item->cache_ref.IsResolved())
      item->cache_ref = Cache().AppendConfiguration(item->name, item->settings, static_cast<std::int32_t>(i));
    // Added after the step above, so a new configuration enters the list with the reference it has
    // just been given.
    save_list.push_back(item->cache_ref);
  }
  // Copies only this page's fields. The clients of the same entries are filled in by the
  // assignments page.
  ForEachCachedItem([](const CConfigItem& item, CConfigEntry& entry) {
    entry.products = item.products;
    entry.os_code = item.os_code;
  });
  return true;
}

}  // namespace bmx::app
