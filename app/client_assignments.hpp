// The client assignments page: which clients belong to the configuration
// chosen in the selector (list 1020) and which do not (list 1018), and the
// moves between them. The clients are written with the configuration on save.
// A line under the lists (1045) says where the saved ROLE and EXE_HOME of the
// one selected client come from.
#pragma once
#include <vector>

#include "app/config_page.hpp"
#include "ui/button.hpp"
#include "ui/list_box.hpp"
#include "ui/static_control.hpp"

namespace bmx::app {

class CClientAssignments : public CConfigPage {
 public:
  CClientAssignments();

  bool CollectForSave(std::vector<CConfigRef>& save_list) override;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  void StoreControls() override;
  void LoadControls() override;
  void ResetPage() override;
  void InitControls() override;

 private:
  void AddAllClients();
  void MoveIn();
  void MoveOut();
  // The explanation line for the one client selected in either list; empty otherwise.
  void ShowExplanation();

  ui::ListBox other_;    // 1018: clients not in the configuration
  ui::ListBox members_;  // 1020: the clients of the configuration
  ui::Button remove_;    // 1032
  ui::Button add_;       // 1030
  ui::Static explanation_;  // 1045
  CListTransfer transfer_;
};

}  // namespace bmx::app
