// The client assignments page.
#include "app/client_assignments.hpp"

#include <utility>
#include <vector>

#include "admin/api.hpp"
#include "app/resource_ids.hpp"
#include "ui/data_exchange.hpp"
#include "ui/ids.hpp"

namespace bmx::app {

// Splits the cache's clients between two list boxes, those of the current configuration and the
// rest, and carries the split back to the configuration. InitControls fills the other list and
// hands both lists to transfer_, which LoadControls then asks to show the members. Buttons, double
// clicks and mapped keys all end in MoveIn or MoveOut, which change the lists and mark the page
// modified. The configuration's own client list changes only when StoreControls reads the member
// list back, and CollectForSave then copies the clients into the cache entries.
CClientAssignments::CClientAssignments() : CConfigPage(kClientAssignmentsTemplate) {
  OnNotify(kIdAddButton, ui::Notify::kClicked, [this] { MoveIn(); });
  OnNotify(kIdRemoveButton, ui::Notify::kClicked, [this] { MoveOut(); });
  OnNotify(kIdMemberList, ui::Notify::kSelChange, [this] {
    transfer_.SelectionChanged(&members_);
    ShowExplanation();
  });
  OnNotify(kIdOtherList, ui::Notify::kSelChange, [this] {
    transfer_.SelectionChanged(&other_);
    ShowExplanation();
  });
  OnNotify(kIdOtherList, ui::Notify::kDoubleClicked, [this] { MoveIn(); });
  OnNotify(kIdMemberList, ui::Notify::kDoubleClicked, [this] { MoveOut(); });
  MapMemberListKeys(transfer_, [this] { MoveIn(); }, [this] { MoveOut(); });
}

void CClientAssignments::DoDataExchange(ui::DataExchange& dx) {
  CConfigPage::DoDataExchange(dx);
  ui::ExchangeControl(dx, kIdOtherList, other_);
  ui::ExchangeControl(dx, kIdMemberList, members_);
  ui::ExchangeControl(dx, kIdRemoveButton, remove_);
  ui::ExchangeControl(dx, kIdAddButton, add_);
  ui::ExchangeControl(dx, kIdClientExplanation, explanation_);
}

// Counts the selected rows over both lists, so one client selected in each gives 2 and an empty
// line. The name kept is that of the last selected row, which is why it is used only when the
// count is exactly 1.
void CClientAssignments::ShowExplanation() {
  std::string name;
  int selected = 0;
  for (ui::ListBox* list : {&other_, &members_})
    for (int at : list->GetSelItems()) {
      ++selected;
      name = list->GetText(at);
    }
  std::string line;
  std::vector<admin::SettingExplanation> explanations;
  std::string message;
  // The saved state: the same derivation a refresh writes, read from the live files.
  if (selected == 1 && admin::client_explain(name, explanations, message) == kOk) {
    std::string lead = LoadString(kStrExplanationLead);
    // A lead text without the placeholder is shown unchanged.
    const std::size_t at = lead.find("%s");
    if (at != std::string::npos) lead.replace(at, 2, name);
    line = lead;
    for (std::size_t i = 0; i < explanations.size(); ++i)
      line += (i ? "; " : "") + admin::explanation_line(explanations[i]);
  }
  // Set on every path, so a failed query or a second selected client clears the explanation of the
  // client before.
  explanation_.SetWindowText(line);
}

// Appends to what the list already holds, so a caller empties the list first or each client would
// appear twice. The item data is the client's cache index, which StoreControls later turns back
// into a reference.
void CClientAssignments::AddAllClients() {
  // In one call: tens of thousands of clients fill the list at once.
  std::vector<ui::Item> items = other_.GetItems();
  for (const CClientRef& ref : Cache().ClientRefs())
    items.push_back(ui::Item{ref.GetEntry()->name, static_cast<ui::ItemData>(ref.Index())});
  other_.SetItems(std::move(items));
}

void CClientAssignments::InitControls() {
  other_.ResetContent();
  AddAllClients();
  transfer_.Init(this, &other_, &members_, &add_, &remove_);
  transfer_.AttachFilters(*this, kIdOtherFilter, kIdOtherCount, kIdMemberFilter, kIdMemberCount);
}

// With no current item the member set is empty and is still passed on, so the members of the
// previous configuration do not stay on display.
void CClientAssignments::LoadControls() {
  std::vector<std::int32_t> members;
  if (const CConfigItem* item = CurrentItem(); item != nullptr)
    for (const CClientRef& r : item->clients)
      if (r.IsResolved()) members.push_back(r.Index());
  transfer_.ShowMembers(members);

  // Index -1 addresses every row, so this clears the whole selection. The two calls after it are
  // the same ones the selection handlers make, which brings the buttons and the explanation into
  // line with the empty selection.
  members_.SetSel(-1, false);
  transfer_.SelectionChanged(&members_);
  ShowExplanation();
}

// Rebuilds the client list from the member rows instead of recording single moves. Without the
// clear, a second call would add every member again.
void CClientAssignments::StoreControls() {
  CConfigItem* item = CurrentItem();
  if (item == nullptr) return;
  item->clients.clear();
  for (int i = 0; i < members_.GetCount(); ++i)
    item->clients.push_back(Cache().ClientByIndex(CacheIndex(members_.GetItemData(i))));
}

// Puts every client back among the others and empties the members. Only the controls change here,
// the working item keeps its clients.
void CClientAssignments::ResetPage() {
  other_.ResetContent();
  AddAllClients();
  members_.ResetContent();
  transfer_.ShowCounts();
}

void CClientAssignments::MoveIn() {
  transfer_.MoveAToB();
  SetModified();
}

void CClientAssignments::MoveOut() {
  transfer_.MoveBToA();
  SetModified();
}

// A page not yet initialised has no filled lists, and storing from them would empty the current
// item's clients, so it reports success and leaves the items alone. Otherwise the lists on screen
// are stored first, because the copy into the cache reads the items and not the controls.
bool CClientAssignments::CollectForSave(std::vector<CConfigRef>&) {
  if (!IsInitialised()) return true;
  StoreControls();
  ForEachCachedItem([](const CConfigItem& item, CConfigEntry& entry) { entry.clients = item.clients; });
  return true;
}

}  // namespace bmx::app
