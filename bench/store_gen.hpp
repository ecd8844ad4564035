// A generated shared installation: N clients, M configurations, P installed
// products (the home's registry file included) and any number of pending
// registrations, with names and values like a real site's, the same bytes for
// the same seed. Used by bench/store_gen (the command), bench/store_scale (the
// load and save measurements) and the tests that compare cached and uncached
// saves.
//
// Layout under the root directory (the drive letters come from WIN.INI):
//   windows/WIN.INI                      BMX_CONFIG=L:\BRIMAX.INI, [Drives] L and S
//   local/BRIMAX.INI                     BRIMAX_HOME and SHARED_BRIMAX_HOME = S:\BRIMAX
//   share/BRIMAX/Brimax.INI              the server's record: F:\BRIMAX, CLIENTS_DIR
//   share/BRIMAX/BMXINST/groups.INI      the configurations and CONFLICT RESOLUTION
//   share/BRIMAX/BMXINST/clients.INI     the clients, each in 1 to 3 configurations
//   share/BRIMAX/BMXINST/groupst.INI,
//   share/BRIMAX/BMXINST/clientst.INI    working copies (copies of the live files)
//   share/BRIMAX/BMXINST/windows.RGS     the installed products
//   share/BRIMAX/CLIENTS/newclnts.INI    pending registrations (only when asked for)
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "admin/names.hpp"

namespace bmx::bench {

struct StoreShape {
  int clients = 1000;
  int configurations = 100;
  int products = 200;
  int pending = 0;  // registrations waiting in newclnts.INI
  std::uint64_t seed = 1;
  // groupst.INI and clientst.INI as an earlier save left them: copies of the
  // live files.
  bool working_copies = true;
};

// The operating-system texts a configuration is stored with, in the order of
// the application's OS codes 1 to 5 (code 0 stands for any other text).
inline const std::vector<std::string>& configuration_os_texts() {
  static const std::vector<std::string> texts = {"Windows 3.1", "Windows for Workgroups", "Windows NT",
                                                 "Windows 95", "Windows NT Server"};
  return texts;
}

// What was generated, for the measurements that drive the store.
struct GeneratedStore {
  std::filesystem::path root;
  std::filesystem::path windows_dir;  // holds WIN.INI
  std::vector<std::string> clients;         // in clients.INI order
  std::vector<std::string> configurations;  // in groups.INI order
  std::vector<std::string> products;        // in windows.RGS order
  std::vector<std::string> pending;         // in newclnts.INI order
  std::uintmax_t store_bytes = 0;  // every store file: groups, clients, their working copies, windows.RGS, newclnts
  std::uintmax_t live_bytes = 0;   // the files the tool loads: groups.INI, clients.INI, windows.RGS, newclnts.INI

  [[nodiscard]] std::filesystem::path bmxinst() const { return root / "share" / "BRIMAX" / "BMXINST"; }
  [[nodiscard]] std::filesystem::path clients_dir() const { return root / "share" / "BRIMAX" / "CLIENTS"; }
};

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
class StoreRandom {
 public:
  explicit StoreRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound-1 (bound > 0).
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  // True with probability percent / 100.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

namespace store_gen_detail {

struct Department {
  const char* name;
  const char* prefix;
};

inline const std::vector<Department>& departments() {
  static const std::vector<Department> list = {
      {"Accounting", "ACCT"}, {"Engineering", "ENG"}, {"Sales", "SALES"},   {"Front Desk", "FRONT"},
      {"Personnel", "HR"},    {"Laboratory", "LAB"},  {"Shipping", "SHIP"}, {"Legal", "LEGAL"},
      {"Marketing", "MKT"},   {"Support", "SUP"},     {"Purchasing", "PUR"}, {"Payroll", "PAY"},
      {"Research", "RES"},    {"Training", "TRN"},    {"Warehouse", "WH"},  {"Management", "MGT"}};
  return list;
}

inline const std::vector<const char*>& variants() {
  static const std::vector<const char*> list = {"",        "Laptops", "Remote",   "Kiosks",  "Managers",
                                                "Interns", "Night Shift", "Pilot"};
  return list;
}

inline const std::vector<const char*>& sites() {
  static const std::vector<const char*> list = {"HQ", "NORTH", "SOUTH", "EAST", "WEST", "DOCK", "MILL"};
  return list;
}

struct ProductStem {
  const char* name;
  const char* label;
};

inline const std::vector<ProductStem>& product_stems() {
  static const std::vector<ProductStem> list = {
      {"CORE", "Core Services"},      {"NET", "Network Client"},     {"FORMS", "Forms Runtime"},
      {"REPORT", "Report Writer"},    {"SQL", "SQL Console"},        {"ODBC", "Data Connector"},
      {"MAIL", "Mail"},               {"CAL", "Calendar"},           {"SPELL", "Spelling Checker"},
      {"LEDGER", "Ledger"},           {"PAYROLL", "Payroll"},        {"DRAW", "Draw"},
      {"TERM", "Terminal"},           {"BACKUP", "Backup Agent"},    {"HELP", "Help Library"},
      {"CHART", "Charting"},          {"FAX", "Fax Gateway"},        {"PRINT", "Print Services"},
      {"SCHED", "Scheduler"},         {"INVEN", "Inventory"},        {"ORDERS", "Order Entry"},
      {"BILLING", "Billing"},         {"CRM", "Contact Manager"},    {"DOCS", "Document Store"},
      {"ARCHIVE", "Archive Manager"}, {"QUERY", "Query Builder"},    {"LOADER", "Data Loader"},
      {"ADMIN", "Administration"},    {"AUDIT", "Audit Trail"},      {"SECURE", "Security Manager"},
      {"TIME", "Time Sheets"},        {"BUDGET", "Budget Planner"},  {"ASSETS", "Fixed Assets"},
      {"TAX", "Tax Tables"},          {"LABELS", "Label Printer"},   {"IMAGE", "Image Viewer"},
      {"EDIT", "Text Editor"},        {"SHEET", "Spreadsheet"},      {"PRESENT", "Presentations"},
      {"TUTOR", "Tutorial"}};
  return list;
}

struct ClientOs {
  const char* os;
  const char* version;
};

inline const std::vector<ClientOs>& client_systems() {
  static const std::vector<ClientOs> list = {
      {"Windows", "3.10"},   {"Windows", "3.11"},    {"Windows for Workgroups", "3.11"},
      {"Windows NT", "3.51"}, {"Windows NT", "4.0"}, {"Windows 95", "4.00.950"}};
  return list;
}

inline std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// "1997.04.02.09.01.00", the form the store writes.
inline std::string stamp(StoreRandom& rnd) {
  return std::to_string(1996 + rnd.below(3)) + "." + two(1 + static_cast<int>(rnd.below(12))) + "." +
         two(1 + static_cast<int>(rnd.below(28))) + "." + two(static_cast<int>(rnd.below(24))) + "." +
         two(static_cast<int>(rnd.below(60))) + "." + two(static_cast<int>(rnd.below(60)));
}

// "03/14/97 09:15:02 AM", the registry's date form.
inline std::string registry_date(StoreRandom& rnd) {
  const int hour = 1 + static_cast<int>(rnd.below(12));
  return two(1 + static_cast<int>(rnd.below(12))) + "/" + two(1 + static_cast<int>(rnd.below(28))) + "/" +
         two(95 + static_cast<int>(rnd.below(3))) + " " + two(hour) + ":" + two(static_cast<int>(rnd.below(60))) +
         ":" + two(static_cast<int>(rnd.below(60))) + (rnd.chance(50) ? " AM" : " PM");
}

inline std::string join(const std::vector<std::string>& names, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
  return out;
}

struct Configuration {
  std::string name;
  std::string role, exe_home, selection, os;
  std::vector<std::string> products;
  std::size_t department = 0;
};

inline bool write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A client's effective value as a refresh would derive it: the first
// configuration's when they all agree (case ignored) and it is not empty,
// else the conflict resolution's.
inline std::string effective(const std::vector<const Configuration*>& of, std::string Configuration::*field,
                             const std::string& resolution) {
  const std::string& first = of.front()->*field;
  for (const Configuration* c : of)
    if (!admin::names_equal(c->*field, first)) return resolution;
  return first.empty() ? resolution : first;
}

}  // namespace store_gen_detail

// Writes the installation under `root` (made if missing; existing store files
// are replaced) and describes it in `out`. False when a file cannot be written.
inline bool store_generate(const StoreShape& shape, const std::filesystem::path& root, GeneratedStore& out) {
  using namespace store_gen_detail;
  StoreRandom rnd(shape.seed);
  out = GeneratedStore{};
  out.root = root;
  out.windows_dir = root / "windows";
  const std::string local = (root / "local").string();
  const std::string share = (root / "share").string();

  bool ok = write_file(out.windows_dir / "WIN.INI",
                       "[windows]\r\nload=\r\nrun=\r\n\r\n[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n\r\n[Drives]\r\nL=" +
                           local + "\r\nS=" + share + "\r\n");
  ok = ok && write_file(root / "local" / "BRIMAX.INI",
                        "[Brimax]\r\nBRIMAX_HOME=S:\\BRIMAX\r\nNLS_LANG=AMERICAN_AMERICA.WE8ISO8859P1\r\n\r\n"
                        "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
  ok = ok && write_file(root / "share" / "BRIMAX" / "Brimax.INI",
                        "; Shared home settings, as the installer wrote them on the server.\r\n[Shared Brimax]\r\n"
                        "SHARED_BRIMAX_HOME=F:\\BRIMAX\r\nCLIENTS_DIR=F:\\BRIMAX\\CLIENTS\r\n");

  // Products: BMX<stem>, then BMX<stem>2, BMX<stem>3 ... once the stems are used up.
  const auto& stems = product_stems();
  std::string registry = "# Products installed into this home, one entry each.\r\n";
  for (int i = 0; i < shape.products; ++i) {
    const ProductStem& stem = stems[static_cast<std::size_t>(i) % stems.size()];
    const int round = i / static_cast<int>(stems.size());
    const std::string suffix = round ? std::to_string(round + 1) : "";
    const std::string name = std::string("BMX") + stem.name + suffix;
    const std::string parent = i == 0 ? name : out.products[rnd.below(out.products.size())];
    std::vector<std::string> needs;
    for (std::size_t k = rnd.below(4); k > 0 && !out.products.empty(); --k) {
      const std::string& n = out.products[rnd.below(out.products.size())];
      if (std::find(needs.begin(), needs.end(), n) == needs.end()) needs.push_back(n);
    }
    std::string file = stem.name + suffix;
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string version = std::to_string(1 + rnd.below(6)) + "." + std::to_string(rnd.below(5)) + "." +
                                std::to_string(rnd.below(4)) + "." + std::to_string(rnd.below(12));
    registry += std::to_string(i + 1) + " " + name + " " + parent + " \"" + file.substr(0, 8) + ".prd\" \"" +
                version + "\" \"Brimax " + stem.label + (round ? " " + std::to_string(round + 1) : "") + "\" " +
                std::to_string(256 * (1 + rnd.below(64))) + " \"" + registry_date(rnd) + "\" [" + join(needs, ", ") +
                "] \"\" " + (rnd.chance(70) ? "true false" : "true") + "\r\n";
    out.products.push_back(name);
  }
  ok = ok && write_file(out.bmxinst() / "windows.RGS", registry);

  // Configurations: "<department>" and "<department> <variant>", numbered once
  // every pair is used. Each selects 3 to 12 products.
  const auto& depts = departments();
  const auto& vars = variants();
  const auto& os_texts = configuration_os_texts();
  std::vector<Configuration> configurations;
  for (int i = 0; i < shape.configurations; ++i) {
    Configuration c;
    c.department = static_cast<std::size_t>(i) % depts.size();
    const std::size_t pair = static_cast<std::size_t>(i) / depts.size();
    c.name = depts[c.department].name;
    if (const char* v = vars[pair % vars.size()]; *v) c.name += std::string(" ") + v;
    if (pair >= vars.size()) c.name += " " + std::to_string(pair / vars.size() + 1);
    c.role = rnd.chance(20) ? "administrator" : "user";
    const std::size_t home = rnd.below(10);
    c.exe_home = home < 5 ? "shared" : home < 8 ? "local" : "download";
    c.selection = rnd.chance(60) ? "mandatory" : "optional";
    c.os = os_texts[rnd.below(os_texts.size())];
    for (std::size_t k = 3 + rnd.below(10); k > 0 && !out.products.empty(); --k) {
      const std::string& p = out.products[rnd.below(out.products.size())];
      if (std::find(c.products.begin(), c.products.end(), p) == c.products.end()) c.products.push_back(p);
    }
    out.configurations.push_back(c.name);
    configurations.push_back(std::move(c));
  }
  const Configuration resolution{"CONFLICT RESOLUTION", "user", "shared", "optional", "", {}, 0};
  std::string groups = "; Configurations of this shared home.\r\n";
  for (const Configuration& c : configurations) {
    groups += "[" + c.name + "]\r\nROLE=" + c.role + "\r\nEXE_HOME=" + c.exe_home + "\r\nSELECTION=" + c.selection +
              "\r\nOS=" + c.os + "\r\n";
    if (!c.products.empty()) groups += "NUMPRODL=1\r\nPRODUCTL1=" + join(c.products, ",") + "\r\n";
    groups += "\r\n";
  }
  groups += "[" + resolution.name + "]\r\nROLE=" + resolution.role + "\r\nEXE_HOME=" + resolution.exe_home +
            "\r\nSELECTION=" + resolution.selection + "\r\n";
  ok = ok && write_file(out.bmxinst() / "groups.INI", groups);

  // Clients: <prefix>-<site>-<number>, mostly in configurations of their own
  // department, in 1 to 3 configurations.
  const auto& systems = client_systems();
  const auto& site_names = sites();
  auto client_name = [&](int index, std::size_t department) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", index + 1);
    return std::string(depts[department].prefix) + "-" + site_names[static_cast<std::size_t>(index) % site_names.size()] +
           "-" + number;
  };
  std::string clients;
  clients.reserve(static_cast<std::size_t>(shape.clients) * 170);
  for (int i = 0; i < shape.clients; ++i) {
    const std::size_t dept = rnd.below(depts.size());
    std::vector<const Configuration*> mine;
    const std::size_t count = configurations.empty() ? 0 : 1 + rnd.below(3);
    for (std::size_t tries = 0; mine.size() < count && tries < 20; ++tries) {
      // Own department two times in three, any other configuration otherwise.
      const Configuration* c = nullptr;
      if (rnd.below(3) < 2 && static_cast<std::size_t>(shape.configurations) > dept) {
        const std::size_t per = (configurations.size() - dept + depts.size() - 1) / depts.size();
        c = &configurations[dept + depts.size() * rnd.below(per)];
      } else {
        c = &configurations[rnd.below(configurations.size())];
      }
      if (std::find(mine.begin(), mine.end(), c) == mine.end()) mine.push_back(c);
    }
    std::vector<std::string> names;
    for (const Configuration* c : mine) names.push_back(c->name);
    const ClientOs& system = systems[rnd.below(systems.size())];
    const std::string name = client_name(i, dept);
    std::string role = mine.empty() ? resolution.role : effective(mine, &Configuration::role, resolution.role);
    std::string exe = mine.empty() ? resolution.exe_home : effective(mine, &Configuration::exe_home, resolution.exe_home);
    clients += "[" + name + "]\r\nTIMESTAMP=" + stamp(rnd) + "\r\nOS=" + system.os + "\r\nOSVER=" + system.version +
               "\r\nROLE=" + role + "\r\nEXE_HOME=" + exe + "\r\nNUMCONFL=1\r\nCONFL1=" +
               (names.empty() ? std::string("New Clients") : join(names, ",")) + "\r\n";
    out.clients.push_back(name);
  }
  ok = ok && write_file(out.bmxinst() / "clients.INI", clients);

  // Pending registrations: one in ten a known workstation registering again,
  // the others new ones, as the workstation side writes them.
  std::error_code ec;
  std::filesystem::create_directories(out.clients_dir(), ec);
  std::filesystem::remove(out.clients_dir() / "newclnts.INI", ec);
  if (shape.pending > 0) {
    std::string pending;
    for (int i = 0; i < shape.pending; ++i) {
      std::string name;
      if (!out.clients.empty() && rnd.chance(10)) name = out.clients[rnd.below(out.clients.size())];
      else name = client_name(shape.clients + i, rnd.below(depts.size()));
      const ClientOs& system = systems[rnd.below(systems.size())];
      pending += "[" + name + "]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=" + system.os + "\r\nOSVER=" +
                 system.version + "\r\nROLE=ADMINISTRATOR\r\nEXE_HOME=SHARED\r\nTIMESTAMP=" + stamp(rnd) + "\r\n";
      out.pending.push_back(name);
    }
    ok = ok && write_file(out.clients_dir() / "newclnts.INI", pending);
  }
  std::filesystem::remove(out.bmxinst() / "groupst.INI", ec);
  std::filesystem::remove(out.bmxinst() / "clientst.INI", ec);
  if (shape.working_copies) {
    ok = ok && write_file(out.bmxinst() / "groupst.INI", groups);
    ok = ok && write_file(out.bmxinst() / "clientst.INI", clients);
  }
  out.live_bytes = groups.size() + clients.size() + registry.size();
  if (shape.pending > 0) out.live_bytes += std::filesystem::file_size(out.clients_dir() / "newclnts.INI", ec);
  out.store_bytes = out.live_bytes + (shape.working_copies ? groups.size() + clients.size() : 0);
  return ok;
}

}  // namespace bmx::bench
