// The store as one JSON document (export), and a document as the store's
// desired state (apply): reading the store, checking a document against it
// with the place of every problem, and the plan that makes the store match.
#pragma once
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "cli/output.hpp"

namespace bmx::cli {

// ---- The store as it is (live files).

struct StoredSettings {
  std::string role, exe_home, selection;
};

struct StoredConfiguration {
  std::string name;
  std::vector<std::string> products;
  StoredSettings settings;
  std::string os;
};

struct StoredClient {
  std::string name;
  std::vector<std::string> configurations;  // CONFL cut at commas
};

struct InstalledProduct {
  std::string name, label, version;
};

struct StoreState {
  StoredSettings conflict_resolution;
  std::vector<StoredConfiguration> configurations;  // groups.INI order
  std::vector<StoredClient> clients;                // clients.INI order, names the store can hold
  std::vector<std::string> refused_clients;         // sections of clients.INI it cannot hold
  std::vector<std::string> known_clients;           // every client a save may name (newclnts.INI's too)
  std::vector<InstalledProduct> products;           // every home's registry file
  std::string stamp;  // identity, size and time of the files read (store_unchanged)
};

// Reads the configurations, the conflict resolution, the clients' lists and
// the installed products, with their labels and versions unless
// `product_details` is false (a failure is a CommandError).
[[nodiscard]] StoreState read_store_state(bool product_details = true);

// Whether groups.INI, clients.INI and newclnts.INI are the files `state` was
// read from, unchanged (same identity, size and modification time).
[[nodiscard]] bool store_unchanged(const StoreState& state);

// The export: configurations, conflict_resolution, clients, then "facts" (each
// client's OS, OS version, stored and derived role and executable home, time
// stamp; the installed products). Keys in a fixed order, lists in store order.
//   {"format_version": 1, "configurations": [{"name": "Office", "products": [...], "role": "user", ...}], ...}
[[nodiscard]] Json export_document(const StoreState& state);

// ---- A document as the desired state.

// A parsed document. Its objects are looked up by key (a document may name
// 10 000 clients); the order of the store, not of the document, orders the plan.
using DocJson = nlohmann::json;

// A problem of the document at its place:  {"configurations[3].role", "...", false}.
struct DocumentProblem {
  std::string place;
  std::string text;
  bool warning = false;
};

// The changes that make the store match the document, in the order they are made.
struct ConfigurationChange {
  std::string name;  // the stored spelling of an existing configuration
  bool create = false;
  std::vector<std::string> fields;  // the JSON keys that change ("role", "products"), for the plan line
  std::vector<std::string> products;
  std::string role, exe_home, selection, os;
};

struct ClientChange {
  std::string client;  // stored spelling
  std::vector<std::string> from, to;
};

struct ApplyPlan {
  bool conflict_resolution_changes = false;
  StoredSettings conflict_resolution;
  std::vector<ConfigurationChange> configurations;
  std::vector<std::string> kept;     // stored, absent from the document, kept (no --prune)
  std::vector<std::string> deleted;  // stored, absent from the document, deleted (--prune)
  std::vector<ClientChange> clients;
  std::vector<std::string> notes;  // read-only facts of the document that differ from the store

  // True when nothing would be written.
  [[nodiscard]] bool empty() const {
    return !conflict_resolution_changes && configurations.empty() && deleted.empty() && clients.empty();
  }
};

// The facts of one client as a document gives them, in its order; `type` is
// empty for a text, else what the value is instead ("a number").
struct ClientFactsEntry {
  struct Field {
    std::string key, text, type;
  };
  std::string name;
  std::vector<Field> fields;
};

// A parsed document: its tree, where each object of facts.clients is null,
// and those objects as lists of fields.
struct ParsedDocument {
  DocJson json;
  std::vector<ClientFactsEntry> client_facts;
};

// Parses a document's text: JSON syntax, and no key given twice in one object.
// A syntax error is one problem at place "(document)"; the tree is then null.
[[nodiscard]] ParsedDocument parse_document(const std::string& text, std::vector<DocumentProblem>& problems);

// Checks `document` against `state` and plans the changes. Every problem (an
// unknown key, a wrong type, a name the store refuses, a name given twice
// without regard to case, a client that does not exist, a configuration no
// one will have) is an error; a product that is not installed is a warning.
// A value whose export form equals what is stored is no change, so that the
// export of a store applies as no change at all. With `compare_facts` the
// document's read-only facts are compared with the store's (a note each that
// differs); otherwise they are only checked for their form.
//   {"configurations": [{"name": "Office", "role": "root"}]} => error at "configurations[0].role"
[[nodiscard]] ApplyPlan plan_document(const ParsedDocument& document, const StoreState& state, bool prune, bool compare_facts,
                                      std::vector<DocumentProblem>& problems);

// Makes the planned changes on the working files (inside an edit): the
// conflict resolution, the configurations, the clients' lists (one call for
// all), then the deletions. A failure is a CommandError.
void apply_plan(const ApplyPlan& plan);

// The plan as text lines ("configuration \"Lab\": create") and as JSON.
[[nodiscard]] std::vector<std::string> plan_lines(const ApplyPlan& plan, bool prune);
[[nodiscard]] Json plan_json(const ApplyPlan& plan);

}  // namespace bmx::cli
