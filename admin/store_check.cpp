// The store check: one pass over groups.INI, clients.INI, newclnts.INI and
// the files around it of the shared home, over what interrupted saves left,
// and over the registry file of every installer home, each problem becoming
// a finding. Everything is read through the store's and the
// API's reading functions, so the check sees the files as the tool does.
#include "admin/store_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <tuple>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "admin/api.hpp"
#include "admin/api_state.hpp"
#include "engine/context.hpp"
#include "admin/client_settings.hpp"
#include "admin/names.hpp"
#include "admin/new_clients.hpp"
#include "admin/registrations.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "admin/store_lock.hpp"
#include "admin/workstation_files.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"
#include "registry/record.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::admin {
namespace {

constexpr int kNoSharedHome = 2601;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A sortable time stamp ("1997.06.02.10.15.00", local time); false when the text is not one.
bool parse_sortable(const std::string& text, std::time_t& out) {
  std::tm tm{};
  char end = 0;
  if (std::sscanf(text.c_str(), "%4d.%2d.%2d.%2d.%2d.%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &end) != 6)
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  out = std::mktime(&tm);
  return out != static_cast<std::time_t>(-1);
}

// A DOS path with each component spelled as it is on disk, so that a finding
// names the file as a listing shows it (the store composes "bmxinst" where
// the folder is BMXINST):
//   "S:\\BRIMAX\\bmxinst\\clients.INI" => "S:\\BRIMAX\\BMXINST\\clients.INI"
// A component that is not there, or whose directory cannot be listed, keeps its spelling.
std::string spelled_on_disk(const std::string& dos) {
  const std::size_t start = dos.size() >= 2 && dos[1] == ':' ? 2 : 0;
  std::string out = dos.substr(0, start);
  for (std::size_t i = start; i < dos.size();) {
    if (dos[i] == '\\' || dos[i] == '/') {
      out += dos[i++];
      continue;
    }
    std::size_t end = dos.find_first_of("\\/", i);
    if (end == std::string::npos) end = dos.size();
    const std::string part = dos.substr(i, end - i);
    std::string exact, folded;
    (void)sys::list_dir(host_path(out.empty() ? "." : out), [&](const char* name) {
      if (part == name) {
        exact = name;
        return false;
      }
      if (folded.empty() && names_equal(part, name)) folded = name;
      return true;
    });
    out += !exact.empty() ? exact : !folded.empty() ? folded : part;
    i = end;
  }
  return out;
}

class Checker {
 public:
  Checker(const StoreCheckOptions& options, std::vector<StoreFinding>& findings, std::string home)
      : options_(options), findings_(findings), home_(std::move(home)) {}

  void run() {
    const std::string groups = store_file_path(home_, StoreFile::Groups);
    const std::string clients = store_file_path(home_, StoreFile::Clients);
    // File by file, so that the findings come in file order.
    std::vector<std::string> configurations, client_names;
    const bool groups_read = sections(groups, "configuration", configurations);
    for (const std::string& c : configurations) known_configurations_.insert(fold_name(c));
    check_configurations(groups, configurations);
    if (sections(clients, "client", client_names)) check_clients(clients, client_names, groups, groups_read);
    NewClientsFiles files;
    if (new_clients_files(files) == kOk) {
      std::string pending, claim, bytes;
      const bool has_pending = workstation_file(files.pending, files.pending_dos, pending);
      if (has_pending) check_registrations(files, pending, true);
      const bool has_claim = workstation_file(files.claim, files.claim_dos, claim);
      if (has_claim) {
        struct stat st {};
        const long long age = sys::lstat(files.claim, st) == 0
                                  ? static_cast<long long>(options_.now) - static_cast<long long>(st.st_mtim.tv_sec)
                                  : 0;
        // A claim goes some seconds after its merge: only an older one is a finding.
        if (age >= kClaimQuietSecondsDefault)
          add(FindingKind::kInterruptedMerge, files.claim_dos, "",
              "registrations a merge claimed wait here: not all of them are complete yet, or the claim could not "
              "be removed; the next merge ('bmxadmin clients') merges them again and removes it when it can");
        check_registrations(files, claim, false);
      }
      check_incomplete(files, has_pending ? pending : std::string(), has_claim ? claim : std::string(), client_names);
      if (workstation_file(files.kept_aside, files.kept_aside_dos, bytes)) check_kept_aside(files, bytes);
    }
    check_leftovers();
    check_lock();
  }

 private:
  void add(FindingKind kind, const std::string& file, const std::string& section, std::string text) {
    findings_.push_back({kind, spelled_on_disk(file), section, std::move(text)});
  }

  // The sections of `file`, with the duplicates and the names the store
  // refuses as findings; false (and a finding) when the file cannot be listed.
  bool sections(const std::string& file, const char* what, std::vector<std::string>& names) {
    const Status st = section_names(file, names);
    if (st != kOk) {
      names.clear();
      add(FindingKind::kUnreadableFile, file, "",
          std::string("the list of sections cannot be read (status ") + std::to_string(st) +
              "): it is not a readable text file, so every " + what + " in it is unknown to the tool");
      return false;
    }
    std::unordered_set<std::string> seen;
    std::vector<std::string> firsts;
    for (const std::string& name : names) {
      if (!section_name_storable(name)) {
        add(FindingKind::kUnstorableName, file, name,
            std::string("the ") + what + " name " + quoted(name) +
                " cannot be stored: a name must not be empty, hold a comma or begin or end with a blank");
        continue;
      }
      if (!seen.insert(fold_name(name)).second) {
        add(FindingKind::kDuplicateSection, file, name,
            "the section is there more than once: only the first is read, and the tool changes only the first");
        continue;
      }
      firsts.push_back(name);
    }
    names = std::move(firsts);
    return true;
  }

  // A numbered list; status 6 (an entry the count names is missing) is a finding.
  bool list(const std::string& file, const std::string& section, const char* count_key, const char* prefix,
            const char* whose, std::string& text) {
    const Status st = numbered_list_read(file, section, count_key, prefix, text);
    if (st == kOk) return true;
    std::string count;
    (void)section_key_read(file, section, count_key, count);
    // A client's list is read as far as its entries go (client_list_read);
    // any other list fails to read.
    const bool client = std::string_view(prefix) == "CONFL" && st == kNotFound;
    add(FindingKind::kUnreadableList, file, section,
        std::string(count_key) + "=" + count + " counts " + prefix + " entries that are missing: the " + whose +
            (client ? " are read only up to the first missing entry; an assign or unassign of the client writes "
                      "the list anew"
                    : " cannot be read (status " + std::to_string(st) + ")"));
    return false;
  }

  // Every product of every installer home's registry file (A-Z folded);
  // false when no registry file could be read at all.
  bool installed_products(std::unordered_set<std::string>& products) {
    std::vector<std::string> homes;
    if (homes_get(kHostVariant, homes) != kOk || homes.empty()) return false;
    bool any = false;
    for (const std::string& home : homes) any |= read_registry(home, products);
    return any;
  }

  // Reads the home's registry file entry by entry, as the tool's listing
  // does; an entry that cannot be read ends the listing there, which is a
  // finding of its own (the tool cannot tell it from the end of the file).
  bool read_registry(const std::string& home, std::unordered_set<std::string>& products) {
    const std::string file = path_compose(home.c_str(), "BMXINST", kHostVariant, "RGS");
    engine::Context* ctx = detail::api_state().registry;
    if (!engine::context_usable(ctx)) return false;
    const engine::Ref symbols = script::namespace_create(ctx, 0, script::kReaderNamespaceBuckets);
    const engine::Ref atoms = script::symtab_create(ctx, script::kAtomTableBuckets);
    const engine::Ref origin = script::number_make(ctx, 1);
    const engine::Ref dir = script::text_make(ctx, home.c_str());
    const engine::Ref sub = script::text_make(ctx, "BMXINST");
    const engine::Ref name = script::text_make(ctx, kHostVariant);
    script::Reader* reader = nullptr;
    if (symbols && atoms && origin && dir && sub && name)
      reader = script::reader_open(ctx, atoms, symbols, dir, sub, name, "RGS");
    script::text_free(ctx, dir);
    script::text_free(ctx, sub);
    script::text_free(ctx, name);
    if (reader == nullptr) {
      add(FindingKind::kUnreadableFile, file, "",
          "the product registry cannot be opened: the installed products of this home are unknown");
    } else {
      for (;;) {
        // The entry's first token gives the line it starts on; it is given back for the record reader.
        const engine::Ref first = script::reader_next(ctx, reader);
        const unsigned line = script::reader_line(reader);
        if (script::is_end(first)) {
          script::token_free(ctx, first);
          break;
        }
        if (first != 0) script::reader_unread(ctx, reader);
        const engine::Ref record = first != 0 ? registry::registry_record_read(ctx, reader, origin) : 0;
        if (record == 0) {
          add(FindingKind::kBrokenEntry, file, "",
              "the entry starting on line " + std::to_string(line) +
                  " cannot be read: the tool stops reading there, so it and every entry after it count as "
                  "not installed");
          break;
        }
        const char* product = script::text_chars(ctx, registry::record_product(ctx, record));
        if (product != nullptr) products.insert(fold_name(product));
        registry::registry_record_release(ctx, record);
      }
    }
    script::reader_close(ctx, reader);
    script::symtab_free(ctx, atoms, script::text_free);
    script::number_free(ctx, origin);
    script::namespace_free(ctx, symbols, script::text_free, script::value_release);
    return reader != nullptr;
  }

  void check_configurations(const std::string& groups, const std::vector<std::string>& configurations) {
    std::unordered_set<std::string> installed;
    const bool know_products = installed_products(installed);
    for (const std::string& configuration : configurations) {
      if (names_equal(configuration, kConflictResolution)) continue;
      std::string products;
      if (!list(groups, configuration, "NUMPRODL", "PRODUCTL", "configuration's products", products) ||
          !know_products)
        continue;
      for (const std::string& product : comma_split(products))
        if (!installed.count(fold_name(product)))
          add(FindingKind::kProductNotInstalled, groups, configuration,
              "names product " + quoted(product) + ", which no installer home's registry file holds");
    }
  }

  void check_clients(const std::string& clients, const std::vector<std::string>& names, const std::string& groups,
                     bool groups_read) {
    for (const std::string& client : names) {
      std::string text;
      if (!list(clients, client, "NUMCONFL", "CONFL", "client's configurations", text)) continue;
      const std::vector<std::string> configurations = comma_split(text);
      bool names_ok = true;
      for (const std::string& configuration : configurations) {
        if (!section_name_storable(configuration)) {
          add(FindingKind::kUnstorableName, clients, client,
              "names configuration " + quoted(configuration) +
                  ", a name no configuration can have (empty, or beginning or ending with a blank)");
          names_ok = false;
        } else if (groups_read && !names_equal(configuration, kNewClients) &&
                   !known_configurations_.count(fold_name(configuration))) {
          add(FindingKind::kUnknownConfiguration, clients, client,
              "names configuration " + quoted(configuration) + ", which groups.INI does not hold");
        }
      }
      if (!groups_read || !names_ok) continue;
      for (const char* key : {"ROLE", "EXE_HOME"}) {
        std::string stored;
        Derivation derived;
        if (section_key_read(clients, client, key, stored) != kOk ||
            derive_value(groups, configurations, key, derived) != kOk)
          continue;
        const std::string& wanted = derived.value;
        if (names_equal(stored, wanted)) continue;
        add(FindingKind::kDerivedValue, clients, client,
            std::string(key) + " is " + (stored.empty() ? "missing" : quoted(stored)) + ", its configurations give " +
                (wanted.empty() ? "none" : quoted(wanted)) +
                " (it is refreshed when it is assigned or unassigned, or one of its configurations changes)");
      }
    }
  }

  // Reads a file workstations write, without following a link; true with its
  // bytes when it is there and can be read. A link, a file that is not a
  // regular one or one too large is a finding, never read.
  bool workstation_file(const std::string& host, const std::string& dos, std::string& bytes) {
    bytes.clear();
    sys::UniqueFd fd;
    FileShape shape;
    const Status st = workstation_file_open(host, O_RDONLY, true, fd, shape);
    if (st == kNoSuchFile) return false;
    if (st == kOk && !fd) {
      add(FindingKind::kRefusedFile, dos, "",
          "it is " + shape.what +
              ", where workstations and merges write plain files: the tool refuses it (never follows or reads "
              "it), and no registration is merged while it is there; remove it");
      return false;
    }
    const Status read = st == kOk ? workstation_file_read(fd.get(), bytes) : st;
    if (read != kOk) {
      add(FindingKind::kUnreadableFile, dos, "",
          "it cannot be read (status " + std::to_string(read) + "): the registrations in it are unknown to the tool");
      return false;
    }
    return true;
  }

  // The registrations of newclnts.INI (`pending`) or of a claim, cut by the
  // merge's rule: every piece the merge keeps aside is a finding; for
  // newclnts.INI also the registrations waiting too long.
  void check_registrations(const NewClientsFiles& files, const std::string& bytes, bool pending) {
    const std::string& file = pending ? files.pending_dos : files.claim_dos;
    const RegistrationScan scan = registrations_scan(bytes);
    for (const KeptAside& piece : scan.kept_aside) {
      if (piece.fault == RegistrationFault::kRefusedName) {
        add(FindingKind::kUnstorableName, file, piece.section,
            "the registration name " + quoted(piece.section) +
                " cannot be stored: a name must not be empty, hold a comma or begin or end with a blank; the merge "
                "leaves this registration out");
        continue;
      }
      const bool one = piece.first_line == piece.last_line;
      add(FindingKind::kMalformedRegistration, file, piece.section,
          kept_aside_lines(piece) + (one ? " is" : " are") + " not a registration (" + kept_aside_reason(piece) +
              "): the merge keeps " + (one ? "it" : "them") + " aside in " + files.kept_aside_dos +
              " and merges nothing of " + (one ? "it" : "them"));
    }
    if (!pending || options_.pending_age_seconds < 0) return;
    std::unordered_set<std::string> seen;
    for (const Registration& reg : scan.registrations) {
      // A workstation that registered twice is one client to the merge: the first counts.
      if (!seen.insert(fold_name(reg.name)).second) continue;
      std::string stamp;
      for (const auto& [key, value] : reg.keys)
        if (names_equal(key, "TIMESTAMP")) {
          stamp = value;
          break;
        }
      std::time_t when = 0;
      if (!parse_sortable(stamp, when)) continue;
      const double age = std::difftime(options_.now, when);
      if (age <= static_cast<double>(options_.pending_age_seconds)) continue;
      add(FindingKind::kOldRegistration, file, reg.name,
          "registered " + stamp + ", " + std::to_string(static_cast<long long>(age / 86400)) +
              " days ago, and not merged yet ('bmxadmin clients' merges it)");
    }
  }

  // New clients whose registration lacks keys, newclnts.INI and its claim
  // read together as the merge reads them, with the age of the newest part.
  void check_incomplete(const NewClientsFiles& files, const std::string& pending, const std::string& claim,
                        const std::vector<std::string>& known) {
    std::unordered_set<std::string> known_folded;
    for (const std::string& n : known) known_folded.insert(fold_name(n));
    struct Part {
      std::vector<std::pair<std::string, std::string>> keys;
      std::string name, file, host;
    };
    std::vector<Part> parts;
    std::unordered_map<std::string, std::size_t> at;
    for (auto [bytes, dos, host] : {std::tuple{&claim, &files.claim_dos, &files.claim},
                                    std::tuple{&pending, &files.pending_dos, &files.pending}}) {
      std::unordered_set<std::string> seen;
      for (const Registration& reg : registrations_scan(*bytes).registrations) {
        const std::string folded = fold_name(reg.name);
        if (known_folded.count(folded) || !seen.insert(folded).second) continue;
        auto [it, fresh] = at.emplace(folded, parts.size());
        if (fresh) parts.push_back(Part{{}, reg.name, {}, {}});
        Part& p = parts[it->second];
        p.file = *dos;
        p.host = *host;
        for (const auto& kv : reg.keys) p.keys.insert(p.keys.begin(), kv);  // the newer file first
      }
    }
    for (const Part& p : parts) {
      if (registration_complete(p.keys)) continue;
      struct stat st {};
      long long age = 0;
      if (sys::lstat(p.host, st) == 0)
        age = static_cast<long long>(options_.now) - static_cast<long long>(st.st_mtim.tv_sec);
      add(FindingKind::kIncompleteRegistration, p.file, p.name,
          "the registration lacks keys (a new client needs NUMCONFL, CONFL1.., OS, OSVER, ROLE, EXE_HOME and "
          "TIMESTAMP) and was last written " + std::to_string(std::max(age, 0LL)) +
              " s ago: the merge waits for the rest; a workstation that gave up should register again");
    }
  }

  // store.LCK: a writer at work, or a lock its holder left.
  void check_lock() {
    StoreLockHolder holder;
    const std::string groups = store_file_path(home_, StoreFile::Groups);
    const std::string lock = groups.substr(0, groups.find_last_of('\\') + 1) + "store.LCK";
    if (store_lock_holder(home_, holder) != kOk) {
      add(FindingKind::kStoreLock, lock, "",
          holder.why.empty() ? "the store lock cannot be read: saves may wait for it"
                             : "it is not a lock file (" + holder.why + "): no save or merge can take the lock; remove it");
      return;
    }
    if (!holder.present) return;
    add(FindingKind::kStoreLock, lock, "",
        holder.describe() + (holder.stale ? ": the next save breaks it, or 'bmxadmin unlock' now"
                                          : ": a save or merge is at work; if its holder is gone, 'bmxadmin unlock "
                                            "--force' breaks it"));
  }

  // newclnts.BAD: what merges kept aside, counted in lines and batches.
  void check_kept_aside(const NewClientsFiles& files, const std::string& bytes) {
    std::size_t lines = 0, batches = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t stop = bytes.find_first_of("\r\n", at);
      if (stop == std::string::npos) stop = bytes.size();
      if (std::string_view(bytes).substr(at, stop - at).starts_with(kKeptAsideBatchPrefix))
        ++batches;
      else
        ++lines;
      at = stop;
      if (at < bytes.size() && bytes[at] == '\r') ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    if (lines == 0 && batches == 0) return;
    add(FindingKind::kKeptAside, files.kept_aside_dos, "",
        "holds " + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " in " + std::to_string(batches) +
            (batches == 1 ? " batch" : " batches") + " that merges kept aside from " + files.pending_dos +
            " (text that is not a registration): look at it, have those workstations register again if need be, "
            "then remove the file");
  }

  // What interrupted saves left in <home>\bmxinst: temporary files (the next
  // save removes them) and a commit marker (the next command finishes the commit).
  void check_leftovers() {
    const std::string groups = store_file_path(home_, StoreFile::Groups);
    const std::string dir = groups.substr(0, groups.find_last_of('\\') + 1);
    std::vector<std::string> leftovers;
    if (store_leftovers(home_, leftovers) != kOk) {
      add(FindingKind::kUnreadableFile, dir, "", "the directory cannot be listed: leftovers of saves are unknown");
    }
    const std::string marker_dos = dir + "commit.MRK";
    struct stat st {};
    const bool marker = sys::lstat(host_path(marker_dos), st) == 0;
    StoreMarkerState state;
    if (marker && store_marker_state(home_, state) == kOk && !state.problem.empty())
      add(FindingKind::kStuckCommit, marker_dos, "",
          "an unfinished save cannot be finished: " + state.problem +
              "; compare the two, keep what is right as the live file, then remove commit.MRK");
    else if (marker)
      add(FindingKind::kInterruptedCommit, marker_dos, "",
          "a save stopped while it replaced the live files: the next command that opens the store finishes it");
    for (const std::string& host : leftovers) {
      const std::string name = host.substr(host.find_last_of('/') + 1);
      add(FindingKind::kInterruptedSave, dir + name, "",
          "a temporary file an interrupted save left: the next save removes it");
    }
  }

  const StoreCheckOptions& options_;
  std::vector<StoreFinding>& findings_;
  std::string home_;
  std::unordered_set<std::string> known_configurations_;  // folded
};

}  // namespace

const char* store_finding_kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::kIncompleteRegistration: return "incomplete-registration";
    case FindingKind::kStoreLock: return "store-lock";
    case FindingKind::kStuckCommit: return "stuck-commit";
    case FindingKind::kUnreadableFile: return "unreadable-file";
    case FindingKind::kUnreadableList: return "unreadable-list";
    case FindingKind::kUnknownConfiguration: return "unknown-configuration";
    case FindingKind::kProductNotInstalled: return "product-not-installed";
    case FindingKind::kDuplicateSection: return "duplicate-section";
    case FindingKind::kDerivedValue: return "derived-value";
    case FindingKind::kOldRegistration: return "old-registration";
    case FindingKind::kUnstorableName: return "unstorable-name";
    case FindingKind::kBrokenEntry: return "broken-entry";
    case FindingKind::kRefusedFile: return "refused-file";
    case FindingKind::kMalformedRegistration: return "malformed-registration";
    case FindingKind::kInterruptedMerge: return "interrupted-merge";
    case FindingKind::kKeptAside: return "kept-aside";
    case FindingKind::kInterruptedSave: return "interrupted-save";
    case FindingKind::kInterruptedCommit: return "interrupted-commit";
    case FindingKind::kBadDrive: return "bad-drive";
  }
  return "";
}

Status store_check(const StoreCheckOptions& options, std::vector<StoreFinding>& findings, std::string& message) {
  CallScope call;
  for (const std::string& problem : drive_problems())
    findings.push_back({FindingKind::kBadDrive, "WIN.INI", "Drives", problem});
  std::string home;
  const Status st = shared_home(home);
  if (st != kOk) return detail::fail_with(detail::api_state().admin_messages, kNoSharedHome, st, message);
  Checker(options, findings, home).run();
  return kOk;
}

}  // namespace bmx::admin
