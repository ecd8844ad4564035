// A window that hosts pages for the tests, as the main window does: template
// 28487 with its page selector (1021) listing the pages by name, the working
// list built from the cache, the shared selection, the pages placed at the
// frame and shown one at a time, and OK running the save (edit_begin, every
// page's CollectForSave in the order the pages were added, the cache's save,
// the deletes, edit_commit).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "app/config_page.hpp"
#include "app/data_cache.hpp"
#include "app/resource_ids.hpp"
#include "app_fixture.hpp"
#include "ui/combo_box.hpp"
#include "ui/headless/person.hpp"

namespace bmx::app::test {

class TestHost : public ui::Dialog, public CPageHost {
 public:
  explicit TestHost(CDataCache& cache) : Dialog(kMainWindowTemplate), cache_(cache) {
    OnNotify(kIdPageSelector, ui::Notify::kSelEndOk, [this] {
      const int index = GetItem<ui::ComboBox>(kIdPageSelector)->GetCurSel();
      if (index >= 0 && index < static_cast<int>(pages_.size())) Show(*pages_[static_cast<std::size_t>(index)].page);
    });
  }

  // Before DoModal: a page and the name the page selector lists it under.
  void AddPage(CConfigPage& page, std::string name) { pages_.push_back({&page, std::move(name)}); }

  void Show(CConfigPage& page) {
    page.ShowWindow(true);
    for (const PageEntry& p : pages_)
      if (p.page != &page) p.page->ShowWindow(false);
  }

  // The main window's revert: the working list rebuilt, every page reverted.
  void RevertAll() {
    BuildWorkingList(cache_, working_);
    for (const PageEntry& p : pages_) p.page->Revert();
  }

  bool save_ok = false;
  bool saved = false;

  // CPageHost
  CDataCache& Cache() override { return cache_; }
  CConfigItemList& WorkingList() override { return working_; }
  std::int16_t& SharedSelection() override { return shared_; }
  ui::Control* PageSelector() override { return GetDlgItem(kIdPageSelector); }
  std::vector<CConfigPage*> Pages() override {
    std::vector<CConfigPage*> pages;
    for (const PageEntry& p : pages_) pages.push_back(p.page);
    return pages;
  }

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    BuildWorkingList(cache_, working_);
    auto* selector = GetItem<ui::ComboBox>(kIdPageSelector);
    for (const PageEntry& p : pages_) selector->AddString(p.name);
    selector->SetCurSel(0);
    const ui::Point corner = GetDlgItem(kIdPageFrame)->GetRect().TopLeft();
    GetDlgItem(kIdPageFrame)->ShowWindow(false);
    for (const PageEntry& p : pages_) {
      p.page->SetHost(this);
      EXPECT_TRUE(p.page->Create(this));
      p.page->SetWindowPos(corner);
    }
    if (!pages_.empty()) Show(*pages_.front().page);
    return true;
  }

  void OnOK() override {
    std::string message;
    (void)admin::edit_begin(message);
    std::vector<CConfigRef> save_list;
    bool ok = true;
    for (const PageEntry& p : pages_) ok &= p.page->CollectForSave(save_list);
    ok &= cache_.SaveConfigurations(save_list);
    for (const CConfigItem& item : working_)
      if (item.deleted != 0 && item.stored != 0) ok &= cache_.DeleteConfiguration(item.cache_ref);
    ok &= admin::edit_commit(message) == kOk;
    save_ok = ok;
    saved = true;
    EndDialog(ui::kIdOk);
  }

 private:
  struct PageEntry {
    CConfigPage* page;
    std::string name;
  };
  CDataCache& cache_;
  CConfigItemList working_;
  std::int16_t shared_ = -1;
  std::vector<PageEntry> pages_;
};

// The store of AppTest loaded into a cache, and a helper that runs test code
// while a host window is open.
class PageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(cache_.LoadAll());
  }
  // Runs `body` while `host` is open; the body may end it (OK saves).
  int Run(TestHost& host, const std::function<void(TestHost&)>& body) {
    backend_.OnModal(kMainWindowTemplate, [&](ui::Dialog&) {
      body(host);
      if (!host.HasEnded()) host.EndDialog(ui::kIdCancel);
    });
    return host.DoModal();
  }
  // Answers every later message box with `answer` (OK boxes with OK).
  void AnswerBoxes(int answer) {
    backend_.OnMessageBox([answer](const ui::MessageBoxRequest& r) {
      return r.buttons == ui::MessageButtons::kYesNo ? answer : ui::kIdOk;
    });
  }

  CDataCache cache_;
};

}  // namespace bmx::app::test
