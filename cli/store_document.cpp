// Export of the store as a JSON document, and the check and plan of a
// document to apply: every problem with its place, then the changes.
#include "cli/store_document.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "admin/client_settings.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "cli/arguments.hpp"
#include "cli/known_names.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/lookups.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

namespace bmx::cli {
namespace {

// Written by export_document and demanded by plan_document when the key is there; a document
// without the key is accepted. The comparison is between JSON values, so 1.0 passes as equal to 1
// while the string "1" does not.
constexpr int kFormatVersion = 1;

// The text a stored value shows as in the document (json_text's form).
std::string exported(const std::string& bytes) {
  // Valid UTF-8 is returned as it is, without the cost of a JSON value. Other bytes take the way
  // through json_text that the export takes, so that the planner can compare a document's text
  // with exported(stored) and find an untouched value equal.
  return valid_utf8(bytes) ? bytes : json_text(bytes).get<std::string>();
}

// Order and length are kept, so the result can be compared with a document's array by a plain ==.
std::vector<std::string> exported(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(exported(n));
  return out;
}

// A place below `place`:  ("configurations", 3) => "configurations[3]";  ("x", "role") => "x.role".
std::string at(const std::string& place, std::size_t index) { return place + "[" + std::to_string(index) + "]"; }
// The document itself has the empty place, hence ("", "clients") => "clients" without a leading
// dot.
std::string at(const std::string& place, const std::string& key) { return place.empty() ? key : place + "." + key; }
// For keys that are free text: ("clients", "PC.1") => clients["PC.1"], where the dotted form would
// read as two levels. dump() escapes quotes, but throws on text that is not UTF-8; the callers
// pass keys of a parsed document, which the parser has checked.
std::string at_name(const std::string& place, const std::string& key) {
  return place + "[" + Json(key).dump() + "]";
}

// What identifies the live files' contents as read: for each, its inode,
// size and modification time (or that it is missing or cannot be examined).
std::string files_stamp() {
  std::string home, pending;
  // A fixed text instead of an error: a home that can be found later gives another stamp, and so
  // counts as a change.
  if (shared_home(home) != kOk) return "no shared home";
  std::vector<std::string> files = {admin::store_file_path(home, admin::StoreFile::Groups),
                                    admin::store_file_path(home, admin::StoreFile::Clients)};
  // The third file takes part only while its path can be worked out; when that begins or ceases to
  // succeed, the stamp differs too.
  if (new_clients_file(pending) == kOk) files.push_back(pending);
  std::string stamp;
  for (const std::string& file : files) {
    struct stat st {};
    // An error does not end the loop. Its number goes into the stamp, so a file that appears,
    // vanishes or becomes unreadable between two readings is noticed like a changed one.
    if (sys::stat(host_path(file), st) != 0) {
      stamp += file + " errno " + std::to_string(errno) + "\n";
      continue;
    }
    // Device and inode tell a file put in place of the old one, size and modification time one
    // rewritten in place. The nanoseconds are not padded to nine digits, which does no harm: the
    // text is compared for equality and not read as a number.
    stamp += file + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " +
             std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return stamp;
}

}  // namespace

// ---- Reading the store.

bool store_unchanged(const StoreState& state) { return files_stamp() == state.stamp; }

StoreState read_store_state(bool product_details) {
  // One call for the caches: every file is checked once, not once per client.
  CallScope call;
  StoreState s;
  // Taken before the first read. A write that lands while the rest is being read then leaves a
  // stamp older than the files, and store_unchanged says so; a stamp taken at the end would hide
  // that write.
  s.stamp = files_stamp();
  std::string message;
  check(admin::conflict_resolution_get(s.conflict_resolution.role, s.conflict_resolution.exe_home,
                                       s.conflict_resolution.selection, message),
        "reading the conflict resolution", message);
  for (const std::string& name : configuration_names()) {
    StoredConfiguration c;
    c.name = name;
    // The same string serves all the calls, so it is emptied before each further one: a text left
    // by an earlier call must not turn up in the report of a later one.
    message.clear();
    check(admin::configuration_get(name, c.products, c.settings.role, c.settings.exe_home, c.settings.selection, c.os,
                                   message),
          "reading configuration " + in_quotes(name), message);
    s.configurations.push_back(std::move(c));
  }
  std::string home;
  check(shared_home(home), "reading the clients (finding the shared home)");
  const std::string clients_file = admin::store_file_path(home, admin::StoreFile::Clients);
  std::vector<std::string> sections;
  check(admin::section_names(clients_file, sections), "listing the clients of clients.INI");
  std::set<std::string> seen;
  // The folded name goes into `seen` before the name is judged, so a refused section given twice
  // is also listed once.
  for (const std::string& name : sections) {
    // A section given twice is one client (the first is the one read).
    if (!seen.insert(admin::fold_name(name)).second) continue;
    // A refused name is left out of `clients`, and with that out of the export and of the lists
    // the planner compares; refused_clients keeps it for the caller to report.
    if (!admin::section_name_storable(name)) {
      s.refused_clients.push_back(name);
      continue;
    }
    // The list is kept as it stands, in its order and with the kNewClients entry of a client
    // without configurations. plan_document counts on that form when it decides whether a list
    // changes.
    std::string list;
    check(admin::section_key_read(clients_file, name, "CONFL", list), "reading the configurations of client " +
                                                                         in_quotes(name));
    s.clients.push_back({name, admin::comma_split(list)});
  }
  // Gathered apart from `clients`: the planner takes this list to decide whether a client exists,
  // and `clients` for the list it has now. A name may be in the first and not in the second; its
  // present list then counts as empty.
  s.known_clients = every_client_name("reading the clients");
  std::vector<std::string> homes;
  check(admin::homes_get(kHostVariant, homes), "finding the installer homes");
  for (const std::string& h : homes) {
    std::vector<std::string> names;
    message.clear();
    check(admin::products_get(h, kHostVariant, nullptr, names, message), "listing the products in " + h, message);
    // A product without label or version is still installed; the fields of
    // all are read in one pass over the registry file.
    std::vector<admin::ProductDescription> details(names.size());
    // `details` has one element per name from the start, because the loop below walks both by the
    // same index. The result of products_describe is dropped on purpose: a product whose
    // description cannot be read is listed all the same. When the details are not asked for,
    // labels and versions stay empty, so a comparison with a document that has them filled in
    // would note a difference.
    message.clear();
    if (product_details) (void)admin::products_describe(h, kHostVariant, nullptr, names, details, message);
    for (std::size_t i = 0; i < names.size(); ++i)
      s.products.push_back(InstalledProduct{names[i], std::move(details[i].label), std::move(details[i].version)});
  }
  return s;
}

namespace {

// The facts of one client as the export shows them.
struct ClientFacts {
  // The two derived values are worked out from the client's configurations in read_facts; the
  // other five are read from the client's own section.
  std::string os, os_version, role, exe_home, derived_role, derived_exe_home, timestamp;
};

// One table for both directions: the export takes its keys and their order from here, check_facts
// the keys it allows and the members it compares. A new entry also needs a line in read_facts that
// fills the member, or it is exported as an empty text.
const std::vector<std::pair<const char*, std::string ClientFacts::*>>& fact_fields() {
  static const std::vector<std::pair<const char*, std::string ClientFacts::*>> fields = {
      {"os", &ClientFacts::os},
      {"os_version", &ClientFacts::os_version},
      {"role", &ClientFacts::role},
      {"exe_home", &ClientFacts::exe_home},
      {"derived_role", &ClientFacts::derived_role},
      {"derived_exe_home", &ClientFacts::derived_exe_home},
      {"timestamp", &ClientFacts::timestamp}};
  return fields;
}

// The live files the facts are read from, and the derived values of each
// list text met so far (many clients share a list).
struct FactFiles {
  std::string groups, clients;
  // Keyed by the comma-joined list. The entries hold as long as the groups file does not change,
  // so a FactFiles is made anew for each export or check and not kept between them.
  std::unordered_map<std::string, std::pair<std::string, std::string>> derived_of;
};

// A client's facts, read straight from the live files (inside the caller's call for the caches).
ClientFacts read_facts(const StoredClient& client, FactFiles& files) {
  ClientFacts f;
  // The keys as clients.INI spells them, which are not the JSON keys of fact_fields. Both tables
  // point at the same members, and this is where the two spellings meet.
  const std::pair<const char*, std::string ClientFacts::*> keys[] = {{"OS", &ClientFacts::os},
                                                                     {"OSVER", &ClientFacts::os_version},
                                                                     {"ROLE", &ClientFacts::role},
                                                                     {"EXE_HOME", &ClientFacts::exe_home},
                                                                     {"TIMESTAMP", &ClientFacts::timestamp}};
  for (const auto& [key, member] : keys)
    check(admin::section_key_read(files.clients, client.name, key, f.*member),
          std::string("reading ") + key + " of client " + in_quotes(client.name));
  // The derivation takes in nothing but the groups file and this list, so clients with equal lists
  // share the result. With two clients on "BASE,CAD", the first costs two derive_value calls and
  // the second none; "CAD,BASE" is a key of its own, as the order may matter.
  const std::string list = admin::comma_join(client.configurations);
  auto known = files.derived_of.find(list);
  if (known == files.derived_of.end()) {
    admin::Derivation role, exe_home;
    check(admin::derive_value(files.groups, client.configurations, "ROLE", role),
          "deriving the role of client " + in_quotes(client.name));
    check(admin::derive_value(files.groups, client.configurations, "EXE_HOME", exe_home),
          "deriving the executable home of client " + in_quotes(client.name));
    // The iterator is taken from emplace, since `known` was end() until now and both paths read
    // through it below.
    known = files.derived_of.emplace(list, std::make_pair(std::move(role.value), std::move(exe_home.value))).first;
  }
  f.derived_role = known->second.first;
  f.derived_exe_home = known->second.second;
  return f;
}

// derived_of starts empty, so nothing derived for an earlier export or check is used again.
FactFiles live_fact_files() {
  std::string home;
  check(shared_home(home), "finding the shared home");
  return {admin::store_file_path(home, admin::StoreFile::Groups), admin::store_file_path(home, admin::StoreFile::Clients)};
}

// Adds a member at the end of an object whose keys the caller knows to be new
// (distinct clients): one object of 10 000 members is then built in linear time.
void append_member(Json& object, std::string key, Json value) {
  // The object is a vector of pairs here, and its operator[] would search all the earlier members
  // for the key. emplace_back leaves that search out, so nothing stops a repeated key from ending
  // up in the object twice: the caller answers for that.
  object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

Json settings_json(const StoredSettings& s) {
  return Json{{"role", json_text(s.role)}, {"exe_home", json_text(s.exe_home)}, {"selection", json_text(s.selection)}};
}

}  // namespace

Json export_document(const StoreState& state) {
  // One call around the whole export. read_facts opens none of its own and would otherwise have
  // its files checked again for each client.
  CallScope call;
  Json doc = Json::object();
  doc["format_version"] = kFormatVersion;
  Json configurations = Json::array();
  for (const StoredConfiguration& c : state.configurations) {
    // Members come out in the order they are assigned, so the order of these lines is the order in
    // the document.
    Json o = Json::object();
    o["name"] = json_text(c.name);
    o["products"] = json_list(c.products);
    o["role"] = json_text(c.settings.role);
    o["exe_home"] = json_text(c.settings.exe_home);
    o["selection"] = json_text(c.settings.selection);
    o["os"] = json_text(c.os);
    configurations.push_back(std::move(o));
  }
  doc["configurations"] = std::move(configurations);
  doc["conflict_resolution"] = settings_json(state.conflict_resolution);
  Json clients = Json::object();
  // The stored lists go out untouched, a kNewClients entry included. Applied again without edits,
  // such a list equals exported(now) in plan_document and plans no change.
  for (const StoredClient& c : state.clients) append_member(clients, exported(c.name), json_list(c.configurations));
  doc["clients"] = std::move(clients);

  // The facts come from the files as they are now, while names and lists come from `state`. The
  // two fit together only if the store has not changed since the state was read, which
  // store_unchanged can tell.
  FactFiles files = live_fact_files();
  Json facts = Json::object();
  Json client_facts = Json::object();
  for (const StoredClient& c : state.clients) {
    const ClientFacts f = read_facts(c, files);
    Json o = Json::object();
    for (const auto& [key, member] : fact_fields()) o[key] = json_text(f.*member);
    append_member(client_facts, exported(c.name), std::move(o));
  }
  facts["clients"] = std::move(client_facts);
  Json products = Json::array();
  for (const InstalledProduct& p : state.products)
    products.push_back({{"name", json_text(p.name)}, {"label", json_text(p.label)}, {"version", json_text(p.version)}});
  facts["products"] = std::move(products);
  doc["facts"] = std::move(facts);
  return doc;
}

// ---- Parsing.

namespace {

// The parse of a document that also finds keys given twice in one object,
// which the tree alone would silently merge: the library's tree builder, with
// one frame per open object or array to name the place. The objects of
// facts.clients (one per client, read-only) are kept as lists of fields
// instead of trees, a null standing in for each in the tree: 10 000 small
// trees would cost more than all the rest of a document.
class CheckingParser {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<DocJson>;
  // The `true` lets the tree builder throw on a syntax error, which parse_document catches. Both
  // arguments are held by reference and are filled while the parse runs, so they must outlive the
  // parser.
  CheckingParser(DocJson& result, std::vector<ClientFactsEntry>& facts) : dom_(result, true), facts_(facts) {}
  std::vector<DocumentProblem> found;

  // The pattern of all the value handlers: scalar() returns true when the value belongs to a
  // client's facts, and the || then keeps it from the tree; otherwise the tree takes it. A handler
  // that returned false would stop the parse.
  bool null() { return scalar("null", nullptr) || dom_.null(); }
  bool boolean(bool v) { return scalar("a boolean", nullptr) || dom_.boolean(v); }
  bool number_integer(DocJson::number_integer_t v) { return scalar("a number", nullptr) || dom_.number_integer(v); }
  bool number_unsigned(DocJson::number_unsigned_t v) {
    return scalar("a number", nullptr) || dom_.number_unsigned(v);
  }
  bool number_float(DocJson::number_float_t v, const DocJson::string_t& s) {
    return scalar("a number", nullptr) || dom_.number_float(v, s);
  }
  // The text is passed along because a string is the one type a fact may have; the empty type name
  // that goes with it marks the field as well formed.
  bool string(DocJson::string_t& v) { return scalar(nullptr, &v) || dom_.string(v); }
  bool binary(DocJson::binary_t& v) { return scalar("binary data", nullptr) || dom_.binary(v); }
  bool start_object(std::size_t n) {
    // Counted before the new frame is pushed: the object is itself an element of the array around
    // it, and after the push that array is no longer the innermost frame.
    element();
    // In {"facts": {"clients": {"PC1": {...}}}} three frames are open when PC1's object begins:
    // the document at key "facts", facts at key "clients", and clients at key "PC1". An object at
    // any other place or depth goes into the tree.
    const bool fact_object = depth_ == 0 && frames_.size() == 3 && frames_[0].object && frames_[0].key == "facts" &&
                             frames_[1].object && frames_[1].key == "clients" && frames_[2].object;
    if (depth_ > 0 || fact_object) return nested(true, fact_object);
    // The index starts at -1, so that the first element of an array, counted by element(), gets 0.
    frames_.push_back({true, {}, {}, {}, -1});
    return dom_.start_object(n);
  }
  bool key(DocJson::string_t& key) {
    // A key occurs only inside an open object, so there is a frame to take it.
    Frame& f = frames_.back();
    f.key = key;
    if (!f.add(key)) {
      // place() leaves the innermost frame's key out, so it names the object and not the key just
      // stored in it. The problem is an error and not a warning, but the parse goes on, so one run
      // finds every repeated key.
      const std::string container = place();
      found.push_back({container.empty() ? key : container + "." + key, "the key is given twice", false});
    }
    // Keys inside a client's facts must not reach the tree: it was given a null for the whole
    // object and has no object open to put them in.
    return depth_ > 0 || dom_.key(key);
  }
  bool end_object() { return end(true); }
  bool start_array(std::size_t n) {
    element();
    if (depth_ > 0) return nested(false, false);
    frames_.push_back({false, {}, {}, {}, -1});
    return dom_.start_array(n);
  }
  bool end_array() { return end(false); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    // The tree builder throws from here, so a syntax error leaves sax_parse as an exception and
    // not as a false result.
    return dom_.parse_error(position, token, e);
  }

 private:
  // One open object or array. `key` is the last key read in an object and `index` the current
  // position in an array; place() reads the one that fits `object`.
  struct Frame {
    bool object = false;
    std::vector<std::string> few;          // the keys of a small object, searched in turn
    std::unordered_set<std::string> keys;  // those of a large one (a client per key)
    std::string key;
    long index = -1;

    // False when the key was there already.
    bool add(const std::string& k) {
      // An empty set means that the small form is still in use. Sixteen keys stay in the vector;
      // the seventeenth new one moves them all into the set and joins them there, and from then on
      // the vector is not looked at again.
      if (keys.empty()) {
        if (std::find(few.begin(), few.end(), k) != few.end()) return false;
        if (few.size() < 16) {
          few.push_back(k);
          return true;
        }
        keys.insert(few.begin(), few.end());
      }
      return keys.insert(k).second;
    }
  };
  Dom dom_;
  std::vector<ClientFactsEntry>& facts_;
  std::vector<Frame> frames_;
  int depth_ = 0;  // > 0: inside a client's facts object, that many levels deep

  void element() {
    // Only arrays count. In an object the place comes from the key, and at the top of the document
    // there is no frame at all.
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }
  // A value: true when it belongs to a client's facts (and is recorded there
  // when it is one of its fields), false when the tree takes it.
  bool scalar(const char* type, const std::string* text) {
    element();
    if (depth_ == 0) return false;
    // At depth 1 the value is a field of the client's object. Deeper values are swallowed without
    // a record, because the object or array around them has already been recorded as a field of
    // the wrong type.
    if (depth_ == 1) facts_.back().fields.push_back({frames_.back().key, text ? *text : std::string(), type ? type : ""});
    return true;
  }
  // An object or array inside a client's facts, or (`begins`) a client's facts object itself.
  bool nested(bool object, bool begins) {
    if (begins) {
      // The innermost frame is still that of facts.clients, whose last key is the client's name;
      // it has to be read before the push below.
      facts_.push_back({frames_.back().key, {}});
      facts_.back().fields.reserve(8);
      (void)dom_.null();  // the tree's placeholder for the client's object
    } else if (depth_ == 1) {
      // The type name is what makes check_facts refuse the field, with "must be a string, not an
      // array" for instance.
      facts_.back().fields.push_back({frames_.back().key, {}, object ? "an object" : "an array"});
    }
    // Frames are pushed inside a client's facts too, so that keys given twice are found there and
    // places come out right.
    frames_.push_back({object, {}, {}, {}, -1});
    ++depth_;
    return true;
  }
  bool end(bool object) {
    // Each start pushed a frame, so each end pops one. The tree hears of the end only if it heard
    // of the start: the close of a client's object takes depth_ from 1 to 0 and still returns
    // early, and the next close goes to the tree.
    frames_.pop_back();
    if (depth_ > 0) {
      --depth_;
      return true;
    }
    return object ? dom_.end_object() : dom_.end_array();
  }
  // The place of the innermost open object.
  std::string place() const {
    // Joins the keys and indexes of all frames but the last. Inside the second object of the list
    // the frames are the document ("configurations"), the array (1) and the object itself, which
    // gives "configurations[1]"; directly in the document the place is empty.
    std::string p;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
      p = frames_[i].object ? at(p, frames_[i].key) : at(p, static_cast<std::size_t>(frames_[i].index));
    return p;
  }
};

}  // namespace

ParsedDocument parse_document(const std::string& text, std::vector<DocumentProblem>& problems) {
  ParsedDocument document;
  // The parser writes straight into the two members, so `document` must stay where it is until the
  // parse is over.
  CheckingParser parser(document.json, document.client_facts);
  try {
    (void)DocJson::sax_parse(text, &parser);  // a syntax error throws
  } catch (const DocJson::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." => from "parse error".
    if (const std::size_t p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    // After a syntax error this one problem is all that is reported: keys found twice before it
    // are dropped, and so is the half-built tree. plan_document takes a null document together
    // with a problem as this case and adds no message of its own.
    problems.push_back({"(document)", "not a JSON document: " + what, false});
    return ParsedDocument{};
  }
  problems.insert(problems.end(), parser.found.begin(), parser.found.end());
  return document;
}

// ---- Checking and planning.

namespace {

// Collects the problems of one document.
class Checker {
 public:
  // The list may already hold problems from the parse; new ones are added after them.
  explicit Checker(std::vector<DocumentProblem>& problems) : problems_(problems) {}
  // An empty place is the document itself.
  void error(const std::string& place, const std::string& text) {
    problems_.push_back({place.empty() ? "(document)" : place, text, false});
  }
  void warning(const std::string& place, const std::string& text) { problems_.push_back({place, text, true}); }

  // Unknown keys of an object; false (with an error) when it is not an object.
  bool object(const DocJson& value, const std::string& place, const std::set<std::string>& allowed) {
    // Only a value of another type gives false. Unknown keys are reported, but the caller goes on
    // to check the known ones, so one run shows all the mistakes.
    if (!value.is_object()) {
      error(place, "must be an object, not " + type_name(value));
      return false;
    }
    for (const auto& [key, v] : value.items())
      if (!allowed.count(key)) error(at(place, key), "unknown key");
    return true;
  }
  std::optional<std::string> text(const DocJson& object, const std::string& key, const std::string& place) {
    // An empty result has two meanings: the key is absent, which is no problem here, or its value
    // is no string, which has been reported. Callers that must tell them apart ask contains()
    // again.
    if (!object.contains(key)) return std::nullopt;
    const DocJson& v = object.at(key);
    if (!v.is_string()) {
      error(at(place, key), "must be a string, not " + type_name(v));
      return std::nullopt;
    }
    return v.get<std::string>();
  }
  std::optional<std::vector<std::string>> texts(const DocJson& value, const std::string& place) {
    if (!value.is_array()) {
      error(place, "must be an array of strings, not " + type_name(value));
      return std::nullopt;
    }
    // All elements are looked at even after a bad one, each with its own message; the result is
    // then empty, so that no caller works with a shortened list.
    std::vector<std::string> out;
    bool ok = true;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) {
        error(at(place, i), "must be a string, not " + type_name(value[i]));
        ok = false;
        continue;
      }
      out.push_back(value[i].get<std::string>());
    }
    if (!ok) return std::nullopt;
    return out;
  }
  [[nodiscard]] bool failed() const {
    return std::any_of(problems_.begin(), problems_.end(), [](const DocumentProblem& p) { return !p.warning; });
  }

  // What passes all the tests can only be an object, since JSON text yields no other type.
  static std::string type_name(const DocJson& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "a boolean";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_array()) return "an array";
    return "an object";
  }

 private:
  std::vector<DocumentProblem>& problems_;
};

// A setting of the document: one of `choices` in any case (stored in the
// choice's spelling), or what is stored now (any spelling, even one the
// choices lack: no change). Empty optional: an error was reported.
std::optional<std::string> setting(Checker& check, const std::string& given, const std::string& stored,
                                   const std::vector<std::string>& choices, const std::string& place) {
  // The stored value is tried first and returned in its own bytes, not as given. A text that is
  // not UTF-8 shows in the document in its exported form, and so comes back unharmed. With "user"
  // stored, a given "USER" is "user" and no change.
  if (admin::names_equal(given, exported(stored))) return stored;
  for (const std::string& choice : choices)
    if (admin::names_equal(given, choice)) return choice;
  std::string list;
  for (const std::string& choice : choices) list += (list.empty() ? "" : ", ") + choice;
  check.error(place, in_quotes(printable(given)) + " is not one of " + list);
  return std::nullopt;
}

const std::set<std::string> kSettingKeys = {"role", "exe_home", "selection"};

// A configuration's or the conflict resolution's settings into `out`; absent keys leave it as it is.
bool read_settings(Checker& check, const DocJson& object, const std::string& place, const StoredSettings& stored,
                   StoredSettings& out) {
  // `out` comes in as a copy of the stored settings. After a failure it may be half updated, so
  // the callers use it only when the result is true.
  bool ok = true;
  const std::pair<const char*, std::pair<std::string StoredSettings::*, const std::vector<std::string>*>> keys[] = {
      {"role", {&StoredSettings::role, &kRoles}},
      {"exe_home", {&StoredSettings::exe_home, &kExeHomes}},
      {"selection", {&StoredSettings::selection, &kSelections}}};
  for (const auto& [key, rule] : keys) {
    const auto [member, choices] = rule;
    const std::optional<std::string> given = check.text(object, key, place);
    if (!given) {
      // Nothing given is fine when the key is absent; when it is there, text() has reported its
      // type and the settings as a whole fail.
      ok = ok && !object.contains(key);
      continue;
    }
    const std::optional<std::string> value = setting(check, *given, stored.*member, *choices, at(place, key));
    if (value)
      out.*member = *value;
    else
      ok = false;
  }
  return ok;
}

// Whether a configuration name can be one: the store must be able to hold it,
// and it is none of the two sections of other meaning.
bool configuration_name_ok(Checker& check, const std::string& name, const std::string& place) {
  if (!admin::section_name_storable(name)) {
    check.error(place, in_quotes(printable(name)) +
                           " cannot be stored as a configuration name (1 to 1022 characters, no comma, CR, LF or "
                           "NUL, no blank at either end)");
    return false;
  }
  // The comparison ignores case, as the store's names do, so no other spelling of the two reserved
  // names gets through.
  if (admin::names_equal(name, admin::kNewClients) || admin::names_equal(name, admin::kConflictResolution)) {
    check.error(place, in_quotes(name) + " is not a configuration name (the store gives it another meaning)");
    return false;
  }
  return true;
}

// The texts of an array, as Checker::texts gives them; the place is made only for a problem.
template <typename Place>
std::optional<std::vector<std::string>> texts_of(Checker& check, const DocJson& value, const Place& place) {
  // The usual case, a well-formed array, is copied without building any place. Otherwise
  // Checker::texts goes over the array again and reports every bad element.
  if (value.is_array() && std::all_of(value.begin(), value.end(), [](const DocJson& v) { return v.is_string(); })) {
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const DocJson& v : value) out.push_back(v.get_ref<const std::string&>());
    return out;
  }
  return check.texts(value, place());
}

// A search from the front, ignoring case; the first match wins. The pointer leads into `list` and
// holds only until that list changes. Where it would run once per client, the planner uses maps of
// folded names instead.
template <typename T, typename Name>
const T* find_folded(const std::vector<T>& list, const std::string& name, Name name_of) {
  for (const T& item : list)
    if (admin::names_equal(name_of(item), name)) return &item;
  return nullptr;
}

// A fact of the document against the store's: a note when they differ (the
// place is made only then: this runs for every fact of 10 000 clients).
template <typename Place>
void compare_fact(const Place& place, const std::string& given, const std::string& stored,
                  std::vector<std::string>& notes) {
  // The stored bytes or their exported form both count as equal. Unlike names, facts are compared
  // with regard to case. A difference becomes a note and not a problem, so it does not stand in
  // the way of the changes.
  if (given == stored || given == exported(stored)) return;
  notes.push_back(place() + ": the document says " + in_quotes(printable(given)) + ", the store " +
                  in_quotes(printable(exported(stored))) + " (read-only: not applied)");
}

void check_facts(Checker& check, const DocJson& facts, const std::vector<ClientFactsEntry>& client_facts,
                 const StoreState& state, bool compare, std::vector<std::string>& notes) {
  if (!check.object(facts, "facts", {"clients", "products"})) return;
  FactFiles files;
  // Without a comparison only the form of the facts is checked, and no file of the store is looked
  // at.
  if (compare) files = live_fact_files();
  if (facts.contains("clients")) {
    const DocJson& clients = facts["clients"];
    if (!clients.is_object()) {
      check.error("facts.clients", "must be an object, not " + Checker::type_name(clients));
    } else {
      // Members that are not objects stay in the tree (an object's place there holds null).
      std::unordered_set<std::string> objects;
      // The parser put a null in the tree for each client's object, so a null whose key is in this
      // set is a placeholder. One whose key is not was written as null in the document and is
      // reported.
      for (const ClientFactsEntry& e : client_facts) objects.insert(e.name);
      for (auto entry = clients.begin(); entry != clients.end(); ++entry)
        if (!entry.value().is_null() || !objects.count(entry.key()))
          check.error(at_name("facts.clients", entry.key()), "must be an object, not " +
                                                                 Checker::type_name(entry.value()));
      std::unordered_map<std::string, const StoredClient*> by_name;
      for (const StoredClient& c : state.clients) by_name.emplace(admin::fold_name(c.name), &c);
      const auto& known = fact_fields();
      for (const ClientFactsEntry& entry : client_facts) {
        const auto place = [&] { return at_name("facts.clients", entry.name); };
        // An entry with a bad field is reported and then not compared; the entries after it still
        // are.
        bool well_formed = true;
        for (const ClientFactsEntry::Field& f : entry.fields) {
          if (std::none_of(known.begin(), known.end(), [&](const auto& k) { return f.key == k.first; })) {
            check.error(at(place(), f.key), "unknown key");
            well_formed = false;
          } else if (!f.type.empty()) {
            check.error(at(place(), f.key), std::string("must be a string, not ") + f.type);
            well_formed = false;
          }
        }
        if (!well_formed || !compare) continue;
        const auto it = by_name.find(admin::fold_name(entry.name));
        if (it == by_name.end()) {
          // A note where the same name under "clients" would be an error: facts are not written,
          // so one about a client that is gone harms nothing.
          notes.push_back(place() + ": there is no such client in clients.INI (read-only: not applied)");
          continue;
        }
        const ClientFacts now = read_facts(*it->second, files);
        for (const ClientFactsEntry::Field& f : entry.fields)
          for (const auto& [key, member] : known)
            if (f.key == key) compare_fact([&, key = key] { return at(place(), key); }, f.text, now.*member, notes);
      }
    }
  }
  if (facts.contains("products")) {
    const DocJson& products = facts["products"];
    if (!products.is_array()) {
      check.error("facts.products", "must be an array, not " + Checker::type_name(products));
      return;
    }
    // The products are compared by position: the same ones in another order count as different.
    // The form of every entry is still checked after the first difference, and all differences
    // together give a single note.
    bool same = products.size() == state.products.size();
    for (std::size_t i = 0; i < products.size(); ++i) {
      const std::string place = at("facts.products", i);
      if (!check.object(products[i], place, {"name", "label", "version"})) {
        same = false;
        continue;
      }
      // Null for an entry beyond the installed list: with three in the document and two in the
      // store, the entry at index 2 has nothing to be compared with.
      const InstalledProduct* p = i < state.products.size() ? &state.products[i] : nullptr;
      const std::pair<const char*, std::string InstalledProduct::*> fields[] = {
          {"name", &InstalledProduct::name}, {"label", &InstalledProduct::label},
          {"version", &InstalledProduct::version}};
      for (const auto& [key, member] : fields) {
        const std::optional<std::string> t = check.text(products[i], key, place);
        if (!t || p == nullptr || *t != exported(p->*member)) same = false;
      }
    }
    if (compare && !same)
      notes.push_back("facts.products: the installed products differ from the document's (read-only: not applied)");
  }
}

}  // namespace

ApplyPlan plan_document(const ParsedDocument& parsed, const StoreState& state, bool prune, bool compare_facts,
                        std::vector<DocumentProblem>& problems) {
  const DocJson& document = parsed.json;
  CallScope call;
  ApplyPlan plan;
  Checker check(problems);
  if (document.is_null() && !problems.empty()) return plan;  // not JSON
  // Only a document that is no object ends the planning here. From here on errors are collected,
  // and what is wrong is left out of the plan.
  if (!check.object(document, "", {"format_version", "configurations", "conflict_resolution", "clients",
                                             "facts"}))
    return plan;
  if (document.contains("format_version") && document["format_version"] != DocJson(kFormatVersion))
    check.error("format_version", "must be " + std::to_string(kFormatVersion) + " (the only form this program knows)");

  // The conflict resolution.
  if (document.contains("conflict_resolution")) {
    const DocJson& cr = document["conflict_resolution"];
    if (check.object(cr, "conflict_resolution", kSettingKeys)) {
      // Starts from what is stored, so a document may give just one of the three settings.
      StoredSettings wanted = state.conflict_resolution;
      if (read_settings(check, cr, "conflict_resolution", state.conflict_resolution, wanted)) {
        const StoredSettings& now = state.conflict_resolution;
        plan.conflict_resolution_changes = !admin::names_equal(wanted.role, now.role) ||
                                           !admin::names_equal(wanted.exe_home, now.exe_home) ||
                                           !admin::names_equal(wanted.selection, now.selection);
        // Set even when nothing differs; apply_plan and the two reports go by
        // conflict_resolution_changes.
        plan.conflict_resolution = wanted;
      }
    }
  }

  // The configurations.
  std::set<std::string> installed;
  for (const InstalledProduct& p : state.products) installed.insert(admin::fold_name(p.name));
  // Answers two later questions: which stored configurations the document does not name, and how a
  // configuration named by a client is spelled.
  std::map<std::string, std::string> document_names;  // folded => the spelling a client list is stored with
  const bool has_configurations = document.contains("configurations");
  if (prune && !has_configurations)
    check.error("configurations", "--prune deletes the configurations the document does not name; a document "
                                  "without \"configurations\" would delete them all: give the list");
  if (has_configurations) {
    const DocJson& list = document["configurations"];
    std::map<std::string, std::size_t> first_index;
    if (!list.is_array()) {
      check.error("configurations", "must be an array, not " + Checker::type_name(list));
    } else {
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string place = at("configurations", i);
        const DocJson& c = list[i];
        if (!check.object(c, place, {"name", "products", "role", "exe_home", "selection", "os"})) continue;
        const std::optional<std::string> name = check.text(c, "name", place);
        if (!name) {
          // text() says nothing about an absent key, since most keys may be left out; the name may
          // not, so its absence is reported here.
          if (!c.contains("name")) check.error(at(place, "name"), "missing: every configuration needs its name");
          continue;
        }
        if (!configuration_name_ok(check, *name, at(place, "name"))) continue;
        // With "Base" at 0 and "BASE" at 2 the emplace fails for the second, and `it` leads to the
        // 0 that the message names. The first of the two stays in the plan.
        const auto [it, added] = first_index.emplace(admin::fold_name(*name), i);
        if (!added) {
          check.error(at(place, "name"), in_quotes(*name) + " is the name of " + at("configurations", it->second) +
                                             " too (names are the same without regard to case)");
          continue;
        }
        const StoredConfiguration* stored = find_folded(state.configurations, *name,
                                                        [](const StoredConfiguration& s) { return s.name; });
        // A new configuration starts as the pages start one: user, shared, optional, no products.
        StoredConfiguration base = stored ? *stored : StoredConfiguration{*name, {}, {"user", "shared", "optional"}, ""};
        // Entered before the products and settings are checked: a client that names a
        // configuration with a bad setting then gets no second error saying that there is no such
        // configuration.
        document_names[admin::fold_name(*name)] = stored ? stored->name : *name;
        ConfigurationChange change;
        change.name = base.name;
        change.create = stored == nullptr;
        bool ok = true;
        // Products: names the store can hold, each once; one that is not installed is a warning.
        change.products = base.products;
        if (c.contains("products")) {
          const std::string products_place = at(place, "products");
          std::optional<std::vector<std::string>> given = check.texts(c["products"], products_place);
          if (!given) {
            ok = false;
          } else if (stored && *given == exported(stored->products)) {
            // A list given as exported is taken over in its stored bytes, with no test of its
            // names and no warning. A stored name that the checks below would refuse thus does not
            // block a document that leaves it alone.
            change.products = stored->products;
          } else {
            std::map<std::string, std::size_t> seen;
            for (std::size_t k = 0; k < given->size(); ++k) {
              const std::string& p = (*given)[k];
              const std::string p_place = at(products_place, k);
              // A name has to come back from the store as it went in. "A,B" would be read as two
              // products, and a blank at either end would not be kept.
              if (p.empty() || p.find(',') != std::string::npos || !admin::plain_value_storable(p) ||
                  p != admin::value_as_read(p) || p.find_first_of(" \t") == 0 ||
                  (!p.empty() && (p.back() == ' ' || p.back() == '\t'))) {
                check.error(p_place, in_quotes(printable(p)) + " cannot be stored as a product name (no comma, CR, "
                                                               "LF or NUL, not empty, no blank at either end)");
                ok = false;
                continue;
              }
              // Folded names again: "CAD" after "cad" is refused, with the place of the first.
              const auto [pit, fresh] = seen.emplace(admin::fold_name(p), k);
              if (!fresh) {
                check.error(p_place, in_quotes(p) + " is listed at " + at(products_place, pit->second) +
                                         " already (names are the same without regard to case)");
                ok = false;
                continue;
              }
              if (!installed.count(admin::fold_name(p)))
                check.warning(p_place, "product " + in_quotes(p) + " is not installed ('bmxadmin products' lists "
                                       "the installed ones); the configuration names it all the same");
            }
            if (ok) change.products = *given;
          }
        }
        StoredSettings settings = base.settings;
        // read_settings stands before `&& ok`, so that it runs, and reports its own errors, even
        // when the products have already failed.
        ok = read_settings(check, c, place, base.settings, settings) && ok;
        change.role = settings.role;
        change.exe_home = settings.exe_home;
        change.selection = settings.selection;
        change.os = base.os;
        // Free text with no list of choices. The exported form of what is stored is accepted
        // first, and the stored bytes are kept; another text has to be storable.
        if (const std::optional<std::string> os = check.text(c, "os", place)) {
          if (*os == exported(base.os)) {
            change.os = base.os;
          } else if (!admin::plain_value_storable(*os)) {
            check.error(at(place, "os"), in_quotes(printable(*os)) + " cannot be stored (no CR, LF or NUL, at most "
                                                                      "1022 characters)");
            ok = false;
          } else {
            change.os = *os;
          }
        } else if (c.contains("os")) {
          // The key is there but holds no string, which text() has reported.
          ok = false;
        }
        // The entry adds no change, but its name stays in document_names, so the stored
        // configuration is not taken for one the document leaves out.
        if (!ok) continue;
        const admin::GroupRecord wanted{change.name, change.role, change.exe_home, change.selection,
                                        admin::comma_join(change.products), change.os};
        const admin::GroupRecord now{base.name, base.settings.role, base.settings.exe_home, base.settings.selection,
                                     admin::comma_join(base.products), base.os};
        // group_equal has the last word on whether there is a change; an entry that says what the
        // store says leaves no trace in the plan.
        if (!change.create && admin::group_equal(&wanted, &now)) continue;
        if (!change.create) {
          if (!admin::names_equal(wanted.role, now.role)) change.fields.push_back("role");
          if (!admin::names_equal(wanted.exe_home, now.exe_home)) change.fields.push_back("exe_home");
          if (!admin::names_equal(wanted.selection, now.selection)) change.fields.push_back("selection");
          if (!admin::names_equal(wanted.os, now.os)) change.fields.push_back("os");
          // A copy of the present record with just the products exchanged, so that group_equal
          // finds a difference only in them and by its own rule for lists.
          admin::GroupRecord products_only = now;
          products_only.products = wanted.products;
          if (!admin::group_equal(&products_only, &now)) change.fields.push_back("products");
        }
        plan.configurations.push_back(std::move(change));
      }
    }
    for (const StoredConfiguration& s : state.configurations) {
      if (document_names.count(admin::fold_name(s.name))) continue;
      // A stored configuration whose document entry had an error is neither kept nor deleted.
      bool named = false;
      // Searches the raw entries, because one refused for its name never got into document_names.
      for (const DocJson& c : list.is_array() ? list : DocJson::array())
        if (c.is_object() && c.contains("name") && c["name"].is_string() &&
            admin::names_equal(c["name"].get<std::string>(), s.name))
          named = true;
      if (named) continue;
      (prune ? plan.deleted : plan.kept).push_back(s.name);
    }
  }

  // The clients' lists: each client must exist; each name a configuration
  // that is there after the save.
  const auto configuration_after = [&](const std::string& name) -> std::optional<std::string> {
    // The document comes first, with the spelling the configuration will be saved under. With
    // --prune nothing else will be left after the save; without it, a stored configuration counts
    // too.
    if (auto it = document_names.find(admin::fold_name(name)); it != document_names.end()) return it->second;
    if (has_configurations && prune) return std::nullopt;
    if (const StoredConfiguration* s =
            find_folded(state.configurations, name, [](const StoredConfiguration& c) { return c.name; }))
      return s->name;
    return std::nullopt;
  };
  if (document.contains("clients")) {
    const DocJson& clients = document["clients"];
    if (!clients.is_object()) {
      check.error("clients", "must be an object (client name => its configurations), not " +
                                 Checker::type_name(clients));
    } else {
      // Two maps with different tasks: `by_name` gives the list a client has now, `known` whether
      // it exists and how its name is spelled.
      std::unordered_map<std::string, const StoredClient*> by_name;
      for (const StoredClient& c : state.clients) by_name.emplace(admin::fold_name(c.name), &c);
      std::unordered_map<std::string, std::string> known;
      for (const std::string& c : state.known_clients) known.emplace(admin::fold_name(c), c);
      // In clients.INI order (the rest, names of no stored client, after them), so the plan reads as the store.
      std::unordered_map<std::string, std::size_t> position;
      for (std::size_t i = 0; i < state.clients.size(); ++i)
        position.emplace(admin::fold_name(state.clients[i].name), i);
      std::vector<std::pair<std::size_t, DocJson::const_iterator>> entries;
      for (auto it = clients.begin(); it != clients.end(); ++it) {
        const auto p = position.find(admin::fold_name(it.key()));
        // With A, B, C in the store and C, X, A in the document the numbers are 2, 3, 0, which
        // puts A first, then C, then X. Names without a position share the last number, and the
        // stable sort keeps them in the document's order.
        entries.emplace_back(p == position.end() ? state.clients.size() : p->second, it);
      }
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::unordered_map<std::string, std::string> first_key;
      for (const auto& [order, entry] : entries) {
        const std::string& given_name = entry.key();
        const DocJson& value = entry.value();
        const auto place = [&] { return at_name("clients", given_name); };  // made only for a problem
        if (!admin::section_name_storable(given_name)) {
          check.error(place(), in_quotes(printable(given_name)) + " cannot be stored as a client name");
          continue;
        }
        const std::string folded = admin::fold_name(given_name);
        if (const auto [it, fresh] = first_key.emplace(folded, given_name); !fresh) {
          check.error(place(), in_quotes(given_name) + " is the client " + at_name("clients", it->second) +
                                 " too (names are the same without regard to case)");
          continue;
        }
        const auto known_it = known.find(folded);
        if (known_it == known.end()) {
          check.error(place(), "there is no client " + in_quotes(given_name) + " ('bmxadmin clients' lists them)");
          continue;
        }
        // `place` is handed over as a function and is called only if the array turns out to be
        // malformed.
        const std::optional<std::vector<std::string>> given = texts_of(check, value, place);
        if (!given) continue;
        const auto stored_it = by_name.find(folded);
        // A known client without a stored list has an empty one here, which is not the same as a
        // list holding kNewClients.
        const std::vector<std::string> now =
            stored_it != by_name.end() ? stored_it->second->configurations : std::vector<std::string>{};
        // Compared in the exported form, with regard to case and order. A list left alone passes
        // even if it names a configuration that is nowhere to be found; only one this plan deletes
        // is an error.
        if (*given == exported(now)) {
          // As stored: no change, unless the save deletes a configuration it names.
          for (std::size_t k = 0; k < given->size(); ++k)
            if (find_folded(plan.deleted, (*given)[k], [](const std::string& n) { return n; }))
              check.error(at(place(), k), "configuration " + in_quotes(printable((*given)[k])) +
                                            " is not in the document, and --prune deletes it");
          continue;
        }
        std::vector<std::string> wanted;
        std::map<std::string, std::size_t> seen;
        bool ok = true;
        for (std::size_t k = 0; k < given->size(); ++k) {
          const std::string& name = (*given)[k];
          const auto c_place = [&] { return at(place(), k); };
          if (const auto [sit, fresh] = seen.emplace(admin::fold_name(name), k); !fresh) {
            check.error(c_place(), in_quotes(name) + " is listed at " + at(place(), sit->second) +
                                     " already (names are the same without regard to case)");
            ok = false;
            continue;
          }
          // Stands for "no configuration" and is left out of `wanted`, so a list with this name
          // alone becomes an empty one. The test for repeated names comes before it and covers it
          // too.
          if (admin::names_equal(name, admin::kNewClients)) continue;  // a list without configurations
          const std::optional<std::string> stored = configuration_after(name);
          if (!stored) {
            check.error(c_place(), "there is no configuration " + in_quotes(printable(name)) +
                                     (prune ? " in the document (--prune deletes those it does not name)"
                                            : " in the document or the store"));
            ok = false;
            continue;
          }
          wanted.push_back(*stored);
        }
        if (!ok) continue;
        // The store writes an empty list as the single name kNewClients. In that form [] equals
        // what such a client already has and is no change, while for a known client without a
        // stored list it is one.
        const std::vector<std::string> stored_form =
            wanted.empty() ? std::vector<std::string>{admin::kNewClients} : wanted;
        if (stored_form == now) continue;
        // The client is named in the spelling of known_clients, not that of the document, and `to`
        // stays empty for a client without configurations.
        plan.clients.push_back({known_it->second, now, wanted});
      }
    }
  }

  // Read-only facts: checked for their form, compared with the store, never written.
  if (document.contains("facts"))
    check_facts(check, document["facts"], parsed.client_facts, state, compare_facts, plan.notes);
  // The plan is returned even when errors were found, and then lacks the entries they concern.
  // Whoever applies it has to look through `problems` first.
  return plan;
}

void apply_plan(const ApplyPlan& plan) {
  std::string message;
  if (plan.conflict_resolution_changes)
    check(admin::conflict_resolution_set(plan.conflict_resolution.role, plan.conflict_resolution.exe_home,
                                         plan.conflict_resolution.selection, message),
          "saving the conflict resolution", message);
  // Before the clients, since their new lists may name configurations that this very plan creates.
  for (const ConfigurationChange& c : plan.configurations) {
    message.clear();
    check(admin::configuration_set(c.name, c.products, c.role, c.exe_home, c.selection, c.os, message),
          std::string(c.create ? "creating" : "saving") + " configuration " + in_quotes(c.name), message);
  }
  if (!plan.clients.empty()) {
    // All the lists go to the store in one call, not one call per client.
    std::vector<admin::ClientConfigurations> lists;
    lists.reserve(plan.clients.size());
    for (const ClientChange& c : plan.clients) lists.push_back({c.client, c.to});
    message.clear();
    check(admin::client_configurations_set(lists, message), "setting the configurations of the clients", message);
  }
  // Last, when the clients' new lists no longer name these configurations: the planner refused
  // every list that still named one.
  for (const std::string& name : plan.deleted) {
    message.clear();
    check(admin::configuration_delete(name, message), "deleting configuration " + in_quotes(name), message);
  }
}

std::vector<std::string> plan_lines(const ApplyPlan& plan, bool prune) {
  std::vector<std::string> lines;
  // The names of the changed fields for one line: {"role", "os"} => "role, os".
  const auto fields = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  if (plan.conflict_resolution_changes) {
    const StoredSettings& s = plan.conflict_resolution;
    // All three settings are named even if only one differs, because they are saved together.
    lines.push_back("conflict resolution: set role " + s.role + ", exe home " + s.exe_home + ", selection " +
                    s.selection);
  }
  for (const ConfigurationChange& c : plan.configurations)
    lines.push_back("configuration " + in_quotes(printable(c.name)) + ": " +
                    (c.create ? std::string("create") : "change " + fields(c.fields)));
  for (const std::string& name : plan.kept)
    lines.push_back("configuration " + in_quotes(printable(name)) + ": keep (not in the document" +
                    (prune ? ")" : "; --prune deletes it)"));
  for (const std::string& name : plan.deleted)
    lines.push_back("configuration " + in_quotes(printable(name)) + ": delete (not in the document)");
  for (const ClientChange& c : plan.clients)
    lines.push_back("client " + in_quotes(printable(c.client)) + ": " + printable(joined(c.from)) + " => " +
                    printable(joined(c.to)));
  // The notes about facts are not among the lines; plan_json gives them, and a caller that prints
  // text takes them from plan.notes.
  return lines;
}

Json plan_json(const ApplyPlan& plan) {
  Json out = Json::object();
  // null says that nothing changes; otherwise the object holds all three settings as they will be
  // saved, without marking which of them differ.
  out["conflict_resolution"] = plan.conflict_resolution_changes ? settings_json(plan.conflict_resolution) : Json(nullptr);
  Json configurations = Json::array();
  for (const ConfigurationChange& c : plan.configurations) {
    // Filled for "change" alone. A configuration to be created has an empty array like the kept
    // and deleted ones, so a reader has to go by "action".
    Json fields = Json::array();
    for (const std::string& f : c.fields) fields.push_back(f);
    configurations.push_back({{"name", json_text(c.name)}, {"action", c.create ? "create" : "change"}, {"fields", fields}});
  }
  for (const std::string& name : plan.kept)
    configurations.push_back({{"name", json_text(name)}, {"action", "keep"}, {"fields", Json::array()}});
  for (const std::string& name : plan.deleted)
    configurations.push_back({{"name", json_text(name)}, {"action", "delete"}, {"fields", Json::array()}});
  out["configurations"] = std::move(configurations);
  Json clients = Json::array();
  for (const ClientChange& c : plan.clients)
    clients.push_back({{"client", json_text(c.client)}, {"from", json_list(c.from)}, {"to", json_list(c.to)}});
  out["clients"] = std::move(clients);
  // Notes contain text from the document and the store, so they go through json_text like the
  // other values.
  Json notes = Json::array();
  for (const std::string& n : plan.notes) notes.push_back(json_text(n));
  out["notes"] = std::move(notes);
  return out;
}

}  // namespace bmx::cli
