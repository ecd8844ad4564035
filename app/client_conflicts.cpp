// The conflict resolution page.
#include "app/client_conflicts.hpp"

#include "app/resource_ids.hpp"
#include "ui/data_exchange.hpp"

namespace bmx::app {

// The handlers run on clicks. Those of the two administrator boxes call UpdateData(true) first,
// because the members still hold the values of the last exchange and EnableExeHome must follow the
// box as it now stands.
CClientConflicts::CClientConflicts() : CConfigPage(kClientConflictsTemplate) {
  OnNotify(kIdConflictAdministrator, ui::Notify::kClicked, [this] {
    UpdateData(true);
    EnableExeHome(ConflictSet(), conflict_administrator_ != 0);
    SetModified();
  });
  OnNotify(kIdConfigAdministrator, ui::Notify::kClicked, [this] {
    UpdateData(true);
    EnableExeHome(ConfigSet(), config_administrator_ != 0);
    SetModified();
  });
  OnNotify(kIdConflictMandatory, ui::Notify::kClicked, [this] { SetModified(); });
  OnNotify(kIdConfigMandatory, ui::Notify::kClicked, [this] { SetModified(); });
  // Each radio handler passes the other two buttons of its own set, so the two sets stay
  // independent of each other.
  OnNotify(kIdConflictShared, ui::Notify::kClicked, [this] { RadioClicked(conflict_local_, conflict_download_); });
  OnNotify(kIdConflictLocal, ui::Notify::kClicked, [this] { RadioClicked(conflict_download_, conflict_shared_); });
  OnNotify(kIdConflictDownload, ui::Notify::kClicked, [this] { RadioClicked(conflict_local_, conflict_shared_); });
  OnNotify(kIdConfigShared, ui::Notify::kClicked, [this] { RadioClicked(config_local_, config_download_); });
  OnNotify(kIdConfigLocal, ui::Notify::kClicked, [this] { RadioClicked(config_download_, config_shared_); });
  OnNotify(kIdConfigDownload, ui::Notify::kClicked, [this] { RadioClicked(config_local_, config_shared_); });
}

void CClientConflicts::DoDataExchange(ui::DataExchange& dx) {
  CConfigPage::DoDataExchange(dx);
  ui::ExchangeControl(dx, kIdConfigShared, config_shared_);
  ui::ExchangeControl(dx, kIdConflictShared, conflict_shared_);
  ui::ExchangeControl(dx, kIdConfigDownload, config_download_);
  ui::ExchangeControl(dx, kIdConflictDownload, conflict_download_);
  ui::ExchangeControl(dx, kIdConfigLocal, config_local_);
  ui::ExchangeControl(dx, kIdConflictLocal, conflict_local_);
  ui::ExchangeCheck(dx, kIdConflictMandatory, conflict_mandatory_);
  ui::ExchangeCheck(dx, kIdConflictAdministrator, conflict_administrator_);
  ui::ExchangeCheck(dx, kIdConfigMandatory, config_mandatory_);
  ui::ExchangeCheck(dx, kIdConfigAdministrator, config_administrator_);
}

CClientConflicts::SettingsControls CClientConflicts::ConfigSet() {
  return {&config_administrator_, &config_mandatory_, &config_shared_, &config_local_, &config_download_};
}

CClientConflicts::SettingsControls CClientConflicts::ConflictSet() {
  return {&conflict_administrator_, &conflict_mandatory_, &conflict_shared_, &conflict_local_, &conflict_download_};
}

void CClientConflicts::ShowSettings(const SettingsControls& set, const CConfigSettings& settings) {
  UpdateData(true);  // the other set's boxes keep what they show
  *set.administrator = settings.administrator;
  *set.mandatory = settings.mandatory;
  // The radio buttons are set directly and take no part in the exchange of values; a value outside
  // the three leaves all of them off, which ReadExeHome reads as kExeHomeDownload.
  set.shared->SetCheck(settings.exe_home == kExeHomeShared ? 1 : 0);
  set.local->SetCheck(settings.exe_home == kExeHomeLocal ? 1 : 0);
  set.download->SetCheck(settings.exe_home == kExeHomeDownload ? 1 : 0);
  // Writes every check box of the page from its member, hence the read at the top: without it,
  // unsaved ticks in the other set would be overwritten.
  UpdateData(false);
  EnableExeHome(set, settings.administrator == 1);
}

void CClientConflicts::EnableExeHome(const SettingsControls& set, bool enable) {
  set.shared->EnableWindow(enable);
  set.local->EnableWindow(enable);
  set.download->EnableWindow(enable);
}

std::int16_t CClientConflicts::ReadExeHome(const SettingsControls& set) {
  if (set.shared->GetCheck() != 0) return kExeHomeShared;
  if (set.local->GetCheck() != 0) return kExeHomeLocal;
  return kExeHomeDownload;
}

void CClientConflicts::RadioClicked(ui::Button& off1, ui::Button& off2) {
  off1.SetCheck(0);
  off2.SetCheck(0);
  SetModified();
}

// OnInitDialog runs this before it fills the selector, so no item is current yet. The values read
// here are kept for ResetPage and UndoControls.
void CClientConflicts::InitControls() {
  conflict_settings_ = Cache().ReadConflictResolution();
  ShowSettings(ConflictSet(), conflict_settings_);
  UpdateData(true);
  EnableExeHome(ConfigSet(), config_administrator_ != 0);
}

// Without a current item the set shows both boxes off, the shared home chosen and, as
// administrator is 0, its radio buttons disabled.
void CClientConflicts::LoadControls() {
  const CConfigItem* item = CurrentItem();
  ShowSettings(ConfigSet(), item != nullptr ? item->settings : CConfigSettings{0, 0, kExeHomeShared});
}

void CClientConflicts::StoreControls() {
  // Comes before the null test because CollectForSave relies on it to refresh the conflict members
  // too, even when no configuration is selected.
  UpdateData(true);
  CConfigItem* item = CurrentItem();
  if (item == nullptr) return;
  item->settings.administrator = config_administrator_;
  item->settings.mandatory = config_mandatory_;
  item->settings.exe_home = ReadExeHome(ConfigSet());
}

// The configuration's set is left to the FillSelector call that follows in Revert.
void CClientConflicts::ResetPage() { ShowSettings(ConflictSet(), conflict_settings_); }

void CClientConflicts::UndoControls() {
  if (!IsInitialised()) return;
  // Undo has set the current item to null, so this shows the defaults; the SelectionChanged after
  // it finds the item again and shows its values.
  LoadControls();
  ShowSettings(ConflictSet(), conflict_settings_);
}

bool CClientConflicts::CollectForSave(std::vector<CConfigRef>&) {
  // A page that was not opened has no controls to read and counts as a success.
  if (!IsInitialised()) return true;
  // Items left earlier were stored by SelectionChanged; this adds the one still being shown,
  // before all are copied to the cache.
  StoreControls();
  ForEachCachedItem([](const CConfigItem& item, CConfigEntry& entry) { entry.settings = item.settings; });
  // conflict_settings_ stays as read: a save that is not committed changes nothing the page reverts to.
  return Cache().WriteConflictResolution({conflict_administrator_, conflict_mandatory_, ReadExeHome(ConflictSet())});
}

}  // namespace bmx::app
