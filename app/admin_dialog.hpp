// The main window: the page selector, the working list of configurations the
// three pages edit, the pages placed at the frame's corner and shown one at a
// time, and the commands of the window: save (OK), discard (Cancel), revert
// all pages, undo the visible page, help (the button and F1) and the about
// box of the system menu; and the status line under them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/client_assignments.hpp"
#include "app/client_config.hpp"
#include "app/client_conflicts.hpp"
#include "app/config_page.hpp"
#include "app/data_cache.hpp"
#include "app/resource_ids.hpp"
#include "ui/dialog.hpp"

namespace bmx::app {

// System command of the about item.
inline constexpr unsigned kScAbout = 0xE140;

// Commands of the main window's buttons.
inline constexpr int kIdRevertAll = 1005;
inline constexpr int kIdUndoPage = 1002;
inline constexpr int kIdHelp = 1007;
// The main window's result when the administrator chose to reload the
// installation after a save that someone else's change refused.
inline constexpr int kIdReload = 0x7F00;

class CAboutDialog : public ui::Dialog {
 public:
  explicit CAboutDialog(ui::Dialog* parent);
};

class CAdminDialog : public ui::Dialog, public CPageHost {
 public:
  explicit CAdminDialog(CDataCache& cache, ui::Dialog* parent = nullptr);

  // CPageHost
  CDataCache& Cache() override { return cache_; }
  CConfigItemList& WorkingList() override { return working_; }
  std::int16_t& SharedSelection() override { return shared_; }
  ui::Control* PageSelector() override { return GetDlgItem(kIdPageSelector); }
  std::vector<CConfigPage*> Pages() override { return {&config_, &assignments_, &conflicts_}; }
  void PageModified() override { UpdateStatusLine(); }

  [[nodiscard]] CClientConfig& ConfigPage() { return config_; }
  [[nodiscard]] CClientAssignments& AssignmentsPage() { return assignments_; }
  [[nodiscard]] CClientConflicts& ConflictsPage() { return conflicts_; }
  // The page shown now (null before the window is open).
  [[nodiscard]] CConfigPage* VisiblePage();
  // A page holds changes not saved yet (what Cancel asks about).
  [[nodiscard]] bool HasUnsavedChanges();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnSysCommand(unsigned command) override;
  void OnHelp() override;

 private:
  void PlaceWindow();
  // The status line from the shared home and the pages' modified marks.
  void UpdateStatusLine();
  void ShowSelectedPage();
  void ShowPage(CConfigPage& page);
  void RevertAll();
  void UndoPage();
  // The save; false when a part of it failed (its error box has been shown)
  // and the working files were not committed, and then the cache is as
  // before it.
  bool Save();
  // Collects the pages, writes the working files and commits them.
  bool SaveAndCommit();

  CDataCache& cache_;
  CConfigItemList working_;
  CClientConfig config_;
  CClientConflicts conflicts_;
  CClientAssignments assignments_;
  std::string home_;  // the shared home as the administration API gives it
  bool reload_ = false;
  std::int16_t shared_ = -1;
  std::int16_t config_index_ = -1;
  std::int16_t assignments_index_ = -1;
  std::int16_t conflicts_index_ = -1;
};

}  // namespace bmx::app
