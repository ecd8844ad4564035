// The conflict resolution page: the role, selection and executable home of
// the configuration chosen in the selector, and those of the conflict
// resolution, which settle a client's values where its configurations
// disagree. The configuration's settings are saved with it; the page writes
// the conflict resolution itself during the save.
#pragma once
#include <cstdint>
#include <vector>

#include "app/config_page.hpp"
#include "app/data_cache.hpp"
#include "ui/button.hpp"

namespace bmx::app {

class CClientConflicts : public CConfigPage {
 public:
  CClientConflicts();

  // Also writes the conflict resolution: false when that failed (after its error box).
  bool CollectForSave(std::vector<CConfigRef>& save_list) override;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  void StoreControls() override;
  void LoadControls() override;
  void ResetPage() override;
  void UndoControls() override;
  void InitControls() override;

 private:
  // One set of the three settings on the page: its two check-box values
  // and its three executable-home buttons.
  struct SettingsControls {
    std::int16_t* administrator;
    std::int16_t* mandatory;
    ui::Button* shared;
    ui::Button* local;
    ui::Button* download;
  };
  [[nodiscard]] SettingsControls ConfigSet();
  [[nodiscard]] SettingsControls ConflictSet();

  // Puts the values into the set's controls (the other set stays as shown)
  // and enables its executable-home buttons when the administrator box is on.
  void ShowSettings(const SettingsControls& set, const CConfigSettings& settings);
  void EnableExeHome(const SettingsControls& set, bool enable);
  // 0 when the shared button is on, else 1 when the local one is, else 2.
  [[nodiscard]] static std::int16_t ReadExeHome(const SettingsControls& set);
  // A radio button turned on: the other two of its set go off.
  void RadioClicked(ui::Button& off1, ui::Button& off2);

  ui::Button config_shared_;      // 1040
  ui::Button conflict_shared_;    // 1024
  ui::Button config_download_;    // 1027
  ui::Button conflict_download_;  // 1026
  ui::Button config_local_;       // 1039
  ui::Button conflict_local_;     // 1038
  CConfigSettings conflict_settings_;  // as read at initialisation
  std::int16_t conflict_mandatory_ = 0;      // 1029
  std::int16_t conflict_administrator_ = 0;  // 1028
  std::int16_t config_mandatory_ = 0;        // 1033
  std::int16_t config_administrator_ = 0;    // 1031
};

}  // namespace bmx::app
