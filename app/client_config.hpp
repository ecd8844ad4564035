// The configuration page: configurations are created and deleted here and
// given their operating system and products. The installed products of the
// home are split into those of the configuration (list 1020) and the others
// (list 1018); new configurations are named in CNameDialog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/config_page.hpp"
#include "app/data_cache.hpp"
#include "ui/button.hpp"
#include "ui/combo_box.hpp"
#include "ui/dialog.hpp"
#include "ui/list_box.hpp"

namespace bmx::app {

// A list of installed products: each item shows "label (version)" and
// carries the product's index. It keeps the references of all installed
// products for refilling, and an OS filter (0: none) for that refill.
class CProductListBox : public ui::ListBox {
 public:
  void SetProducts(std::vector<CProductRef> products) { products_ = std::move(products); }
  [[nodiscard]] const std::vector<CProductRef>& Products() const { return products_; }
  void SetOsFilter(std::int16_t filter) { os_filter_ = filter; }
  [[nodiscard]] std::int16_t OsFilter() const { return os_filter_; }

  // Adds every product, in cache order, that passes the OS filter and is not
  // one of `except` (product indexes), in one call.
  void AddAllProducts(const std::vector<std::int32_t>& except = {});
  // Adds one product; the new item's index.
  int AddProduct(const CProductEntry& product);
  // The item that stands for the product of that index, or kErr.
  [[nodiscard]] int FindProduct(std::int32_t index) const;
  // Deletes every item whose product has another OS kind.
  void RemoveOtherKinds(std::int16_t kind);

  [[nodiscard]] static std::string ItemText(const CProductEntry& product);

 private:
  std::int16_t os_filter_ = 0;
  std::vector<CProductRef> products_;
};

// The name of a new configuration; OK is enabled while the name is not empty.
class CNameDialog : public ui::Dialog {
 public:
  explicit CNameDialog(ui::Dialog* parent);
  std::string name;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;
};

class CClientConfig : public CConfigPage {
 public:
  CClientConfig();

  bool CollectForSave(std::vector<CConfigRef>& save_list) override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void StoreControls() override;
  void LoadControls() override;
  void ResetPage() override;
  // Undo Page shows the product list as Revert All does, then the configuration.
  void UndoControls() override;
  void InitControls() override;

 private:
  void OsSelected();
  // Refills the other products for product_filter_, leaving out the members.
  void ShowOtherProducts();
  void OnNew();
  void OnDelete();
  void MoveIn();
  void MoveOut();
  // The other pages rebuild their selectors when next shown.
  void OtherPagesNeedRefill();

  CProductListBox other_;    // 1018: installed products not in the configuration
  CProductListBox members_;  // 1020: the products of the configuration
  ui::ComboBox os_;          // 1034: the configuration's operating system
  ui::Button remove_;        // 1032
  ui::Button add_;           // 1030
  std::string note_;         // 1037, data exchange only
  CListTransfer transfer_;
  std::int16_t product_filter_ = 0;  // the OS code of 1034 when the filter was last applied
  ui::Button new_;                   // 1001
  ui::Button delete_;                // 1004
};

}  // namespace bmx::app
