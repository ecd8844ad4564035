// The main window: placing it and its pages, the page selector, the status
// line, and the commands Revert All, Undo Page, Help, OK (the save) and Cancel.
#include "app/admin_dialog.hpp"

#include <string>
#include <vector>

#include "admin/api.hpp"
#include "app/resource_ids.hpp"
#include "platform/text.hpp"
#include "ui/application.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/combo_box.hpp"
#include "ui/framework_strings.hpp"
#include "ui/message_box.hpp"

namespace bmx::app {
namespace {

void ShowHelpContents() {
  if (ui::Application* app = ui::GetApp()) app->ShowHelp(ui::HelpCommand::kContents, 0);
}

// A text a label shows as it is: '&' would otherwise mark a mnemonic.
std::string LiteralLabel(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '&' ? std::string("&&") : std::string(1, c);
  return out;
}

}  // namespace

CAboutDialog::CAboutDialog(ui::Dialog* parent) : Dialog(kAboutTemplate, parent) {}

CAdminDialog::CAdminDialog(CDataCache& cache, ui::Dialog* parent) : Dialog(kMainWindowTemplate, parent), cache_(cache) {
  OnNotify(kIdPageSelector, ui::Notify::kSelEndOk, [this] { ShowSelectedPage(); });
  OnNotify(kIdRevertAll, ui::Notify::kClicked, [this] { RevertAll(); });
  OnNotify(kIdUndoPage, ui::Notify::kClicked, [this] { UndoPage(); });
  OnNotify(kIdHelp, ui::Notify::kClicked, [] { ShowHelpContents(); });
}

bool CAdminDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  SetIcon(kIconMain);
  if (ui::SystemMenu* menu = GetSystemMenu()) {
    menu->InsertItem(0, ui::kScRestore, LoadString(kStrRestore));
    menu->InsertItem(2, ui::kScMinimize, LoadString(kStrMinimize));
    menu->InsertSeparator(3);
    menu->InsertItem(4, ui::kScMaximize, ui::FrameworkString(ui::kStrMaximize));
    menu->InsertItem(5, ui::kScSize, ui::FrameworkString(ui::kStrSize));
    menu->InsertSeparator(6);
    menu->AppendSeparator();
    menu->AppendItem(kScAbout, LoadString(kStrAbout));
    menu->GrayItem(ui::kScRestore);
  }
  PlaceWindow();

  auto* selector = GetItem<ui::ComboBox>(kIdPageSelector);
  if (selector != nullptr) {
    const std::string config_name = LoadString(kStrConfigPageName);
    const std::string assignments_name = LoadString(kStrAssignmentsPageName);
    const std::string conflicts_name = LoadString(kStrConflictsPageName);
    selector->AddString(config_name);
    selector->AddString(assignments_name);
    selector->AddString(conflicts_name);
    config_index_ = static_cast<std::int16_t>(selector->FindStringExact(-1, config_name));
    assignments_index_ = static_cast<std::int16_t>(selector->FindStringExact(-1, assignments_name));
    conflicts_index_ = static_cast<std::int16_t>(selector->FindStringExact(-1, conflicts_name));
    selector->SetCurSel(config_index_);
  }

  BuildWorkingList(cache_, working_);
  for (CConfigPage* page : Pages()) page->SetHost(this);

  ui::Point corner{};
  if (ui::Control* frame = GetDlgItem(kIdPageFrame)) {
    frame->ShowWindow(false);
    corner = frame->GetRect().TopLeft();
  }
  // Created in template order: configurations, client assignments, conflict resolution.
  // Tab runs from the page list through the page shown to OK ... Help.
  for (CConfigPage* page : std::vector<CConfigPage*>{&config_, &assignments_, &conflicts_}) {
    if (!page->Create(this)) continue;
    page->SetWindowPos(corner);
    page->SetTabOrderAfter(kIdPageSelector);
  }
  ShowSelectedPage();

  // The home the status line names; none shown when the API cannot give it.
  std::vector<std::string> homes;
  home_ = admin::homes_get(kHostVariant, homes) == kOk && !homes.empty() ? homes.front() : std::string();
  UpdateStatusLine();
  return true;
}

bool CAdminDialog::HasUnsavedChanges() {
  for (CConfigPage* page : Pages())
    if (page->IsModified()) return true;
  return false;
}

void CAdminDialog::UpdateStatusLine() {
  if (ui::Control* home = GetDlgItem(kIdStatusHome)) {
    std::string text = LoadString(kStrStatusHome);
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, home_);
    home->SetWindowText(home_.empty() ? std::string() : LiteralLabel(text));
  }
  if (ui::Control* changes = GetDlgItem(kIdStatusChanges))
    changes->SetWindowText(LoadString(HasUnsavedChanges() ? kStrUnsavedChanges : kStrNoUnsavedChanges));
}

void CAdminDialog::PlaceWindow() {
  const ui::Size screen = ui::GetScreenSize();
  const ui::Rect window = GetWindowRect();
  const int left = (screen.cx - window.Width()) / 2;
  const int top = static_cast<int>((screen.cy * 0.85 - window.Height()) / 2);
  SetWindowPos({left, top});
}

CConfigPage* CAdminDialog::VisiblePage() {
  for (CConfigPage* page : Pages())
    if (page->IsShownItself()) return page;
  return nullptr;
}

void CAdminDialog::ShowSelectedPage() {
  auto* selector = GetItem<ui::ComboBox>(kIdPageSelector);
  if (selector == nullptr) return;
  const int index = selector->GetCurSel();
  if (index == config_index_) ShowPage(config_);
  else if (index == assignments_index_) ShowPage(assignments_);
  else if (index == conflicts_index_) ShowPage(conflicts_);
}

void CAdminDialog::ShowPage(CConfigPage& page) {
  for (CConfigPage* other : Pages())
    if (other != &page && other->IsOpen()) other->ShowWindow(false);
  if (page.IsOpen()) page.ShowWindow(true);
}

void CAdminDialog::RevertAll() {
  BuildWorkingList(cache_, working_);
  for (CConfigPage* page : Pages()) page->Revert();
  UpdateStatusLine();
}

void CAdminDialog::UndoPage() {
  if (CConfigPage* page = VisiblePage()) page->Undo();
  UpdateStatusLine();
}

bool CAdminDialog::Save() {
  // The save changes the cache as it collects; until the commit succeeds
  // that is undone on every way out, so Revert All shows the store as loaded.
  const CDataCache::SavedState before = cache_.SaveState();
  std::vector<CConfigItem*> without_entry;
  for (CConfigItem& item : working_)
    if (!item.cache_ref.IsResolved()) without_entry.push_back(&item);
  const bool saved = SaveAndCommit();
  if (saved) {
    cache_.SaveCommitted();
  } else {
    cache_.RestoreState(before);
    for (CConfigItem* item : without_entry) item->cache_ref = CConfigRef();
  }
  return saved;
}

bool CAdminDialog::SaveAndCommit() {
  std::string message;
  // Without a fresh copy of the live files there is nothing safe to write into.
  if (!CDataCache::ReportApiError(admin::edit_begin(message), message, "starting the save")) return false;
  std::vector<CConfigRef> save_list;
  bool ok = true;
  // The configuration page first: it makes the cache entries of the
  // configurations created in this run, which the other two then update.
  ok &= config_.CollectForSave(save_list);
  ok &= assignments_.CollectForSave(save_list);
  ok &= conflicts_.CollectForSave(save_list);
  ok &= cache_.SaveConfigurations(save_list);
  for (const CConfigItem& item : working_)
    if (item.deleted != 0 && item.stored != 0) ok &= cache_.DeleteConfiguration(item.cache_ref);
  // A partial save is never committed: the live files stay as they were and
  // the next OK starts again from them. The store lock goes at once, so no
  // other save waits while the error is on the screen.
  if (!ok) {
    admin::edit_end();
    return false;
  }
  message.clear();
  const Status st = admin::edit_commit(message);
  if (st != kOk && admin::admin_last_message_number() == admin::kMessageLiveFileChanged) {
    // Someone changed the live files without the lock: nothing was written.
    // Saving again would write over their change; reloading shows it.
    std::string text = "An error occurred in the Installer API:committing the save:\n\n" + message + " (" +
                       admin::admin_last_message_detail() + ")\n\n" + LoadString(kStrReloadQuestion);
    if (ui::MessageBox(text, ui::MessageButtons::kYesNo, ui::MessageIcon::kStop) == ui::kIdYes) reload_ = true;
    return false;
  }
  return CDataCache::ReportApiError(st, message, "committing the save");
}

void CAdminDialog::OnOK() {
  bool saved = false;
  {
    const ui::BusyCursor busy;
    saved = Save();
    if (saved) admin::admin_term();
  }
  if (!saved) {
    if (reload_) EndDialog(kIdReload);  // the application loads the installation again
    UpdateStatusLine();
    return;  // the window stays open: OK again, or Cancel
  }
  EndDialog(ui::kIdOk);
}

void CAdminDialog::OnHelp() { ShowHelpContents(); }

void CAdminDialog::OnCancel() {
  const bool modified = HasUnsavedChanges();
  if (modified && ui::MessageBox(kStrDiscardQuestion, ui::MessageButtons::kYesNo, ui::MessageIcon::kStop,
                                 ui::MessageDefault::kSecond) == ui::kIdNo)
    return;
  admin::admin_term();
  EndDialog(ui::kIdCancel);
}

void CAdminDialog::OnSysCommand(unsigned command) {
  ui::SystemMenu* menu = GetSystemMenu();
  switch (command & 0xFFF0u) {
    case kScAbout: {
      CAboutDialog about(this);
      about.DoModal();
      return;
    }
    default: break;
  }
  Dialog::OnSysCommand(command);
  // Restore applies to the icon and to the maximised window; Minimize to any other.
  if (menu != nullptr && IsOpen()) {
    if (IsIconic() || IsZoomed()) (void)menu->EnableItem(ui::kScRestore);
    else (void)menu->GrayItem(ui::kScRestore);
    if (IsIconic()) (void)menu->GrayItem(ui::kScMinimize);
    else (void)menu->EnableItem(ui::kScMinimize);
  }
}

}  // namespace bmx::app
