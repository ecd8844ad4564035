// Installer homes and registry files: where a home's and a client's registry
// file lie, opening a reader on one, the one-record cache, and the per-field
// getters with their messages.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/api.hpp"
#include "admin/api_state.hpp"
#include "admin/names.hpp"
#include "platform/call_scope.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/profile.hpp"
#include "platform/text.hpp"
#include "registry/record.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::admin {
namespace {

using detail::api_state;
using engine::Context;
using engine::Ref;

constexpr int kCannotOpen = 2651;
constexpr int kNotFoundInFile = 2652;
constexpr int kNoVersion = 2656;
constexpr int kNoSize = 2657;
constexpr int kNoLabel = 2658;
constexpr std::size_t kKeyMax = 1024;

// The one record kept from the last successful search, with its key and the
// name space its names belong to. Replaced by each search for another key;
// never compared with the file again. Released by admin_term.
struct RegistryCache {
  bool holds = false;
  std::string home, variant, client, product;
  Ref record = 0;
  Ref names = 0;
};

RegistryCache& cache() {
  static RegistryCache c;
  return c;
}

long& files_opened() {
  static long n = 0;
  return n;
}

Status fail(int number, Status status, std::string& message) {
  return detail::fail_with(api_state().registry_messages, number, status, message);
}

// The registry file a look-up opens: <home>\BMXINST\<variant>.RGS, or
// <home>\CLIENTS\<client>.RGS for a client.
std::string registry_file(const std::string& home, const char* variant, const char* client) {
  const bool for_client = client && *client;
  return path_compose(home.c_str(), for_client ? "CLIENTS" : "BMXINST", for_client ? client : (variant ? variant : ""),
                      "RGS");
}

// A failure to open or search a registry file: its message, and the file as its detail.
Status fail_file(int number, Status status, const std::string& home, const char* variant, const char* client,
                 std::string& message) {
  return detail::fail_with(api_state().registry_messages, number, status, message,
                           registry_file(home, variant, client));
}

std::string key_part(const char* s) {
  std::string v = s ? s : "";
  if (v.size() > kKeyMax) v.resize(kKeyMax);
  return v;
}

// A client name chooses a file name: one holding a separator, a drive, or a
// ".." would let it choose a file elsewhere.
bool client_name_safe(std::string_view client) {
  if (client.find_first_of("\\/:") != std::string_view::npos) return false;
  return client != "." && client != "..";
}

// An open registry file: the reader with its tables and origin argument.
struct OpenRegistry {
  Context* ctx = nullptr;
  Ref atoms = 0;
  Ref names = 0;
  Ref origin = 0;
  script::Reader* reader = nullptr;

  // Frees the reader, the atom table and the origin; the name space too unless kept.
  void close(bool keep_names) {
    // A search that stops at its match may leave the next entry's first token
    // given back to the reader; the reader does not own token payloads, so it
    // is taken and freed here (when nothing was given back this reads one more
    // token, which is freed the same way).
    if (reader) script::token_free(ctx, script::reader_next(ctx, reader));
    script::reader_close(ctx, reader);
    script::symtab_free(ctx, atoms, script::text_free);
    script::number_free(ctx, origin);
    if (!keep_names) script::namespace_free(ctx, names, script::text_free, script::value_release);
    reader = nullptr;
    atoms = names = origin = 0;
  }
};

Status registry_open(const std::string& home, const char* variant, const char* client, OpenRegistry& out) {
  Context* ctx = api_state().registry;
  if (!engine::context_usable(ctx)) return kFailure;
  const bool for_client = client && *client;
  if (for_client && !client_name_safe(client)) return kNoSuchFile;
  out.ctx = ctx;
  out.names = script::namespace_create(ctx, 0, script::kReaderNamespaceBuckets);
  out.atoms = script::symtab_create(ctx, script::kAtomTableBuckets);
  std::string ignored;
  const std::uint32_t origin = for_client ? 2 : (shared_home(ignored) == kOk ? 1 : 0);
  out.origin = script::number_make(ctx, origin);
  Ref dir = script::text_make(ctx, home.c_str());
  Ref sub = script::text_make(ctx, for_client ? "CLIENTS" : "BMXINST");
  Ref name = script::text_make(ctx, for_client ? client : (variant ? variant : ""));
  if (out.names && out.atoms && out.origin && dir && sub && name) {
    ++files_opened();
    out.reader = script::reader_open(ctx, out.atoms, out.names, dir, sub, name, "RGS");
  }
  script::text_free(ctx, dir);
  script::text_free(ctx, sub);
  script::text_free(ctx, name);
  if (!out.reader) {
    out.close(false);
    return kNoSuchFile;
  }
  return kOk;
}

bool key_matches(const RegistryCache& c, const std::string& home, const char* variant, const char* client,
                 const std::string& product) {
  return c.holds && names_equal(c.home, key_part(home.c_str())) && names_equal(c.variant, key_part(variant)) &&
         names_equal(c.product, key_part(product.c_str())) && names_equal(c.client, key_part(client));
}

Status registry_find(const std::string& home, const char* variant, const char* client, const std::string& product,
                     Ref& record) {
  RegistryCache& c = cache();
  if (key_matches(c, home, variant, client, product)) {
    record = c.record;
    return kOk;
  }
  OpenRegistry reg;
  Status st = registry_open(home, variant, client, reg);
  if (st != kOk) return st;
  Context* ctx = reg.ctx;
  bool found = false;
  while (Ref entry = registry::registry_record_read(ctx, reg.reader, reg.origin)) {
    const char* name = script::text_chars(ctx, registry::record_product(ctx, entry));
    if (name && names_equal(name, product)) {
      detail::registry_cache_release();
      c.home = key_part(home.c_str());
      c.variant = key_part(variant);
      c.client = key_part(client);
      c.product = key_part(product.c_str());
      c.record = entry;
      c.names = reg.names;
      c.holds = true;
      found = true;
      break;
    }
    registry::registry_record_release(ctx, entry);
  }
  reg.close(found);
  if (!found) return kNotFound;
  record = c.record;
  return kOk;
}

// Shared shape of the field getters.
template <typename Field>
Status field_get(const std::string& home, const char* variant, const char* client, const std::string& product,
                 int no_value, std::string& out, std::string& message, Field field) {
  out.clear();
  Ref record = 0;
  Status st = registry_find(home, variant, client, product, record);
  if (st != kOk) return fail_file(kNotFoundInFile, st, home, variant, client, message);
  if (!field(api_state().registry, record, out)) return fail(no_value, kNotFound, message);
  return kOk;
}

// A field with no text, or an empty one, has no value.
bool copy_text(Context* ctx, Ref text, std::string& out) {
  const char* chars = text ? script::text_chars(ctx, text) : nullptr;
  if (!chars || !*chars) return false;
  out = chars;
  return true;
}

}  // namespace

namespace detail {

void registry_cache_release() {
  RegistryCache& c = cache();
  if (!c.holds) return;
  Context* ctx = api_state().registry;
  registry::registry_record_release(ctx, c.record);
  script::namespace_free(ctx, c.names, script::text_free, script::value_release);
  c = RegistryCache{};
}

}  // namespace detail

long registry_files_opened() { return files_opened(); }

Status homes_get(const char* host_variant, std::vector<std::string>& homes) {
  CallScope call;
  homes.clear();
  const std::string_view variant = host_variant ? host_variant : "";
  const char* read_as = nullptr;
  if (names_equal(variant, kHostVariant)) read_as = kHostVariant;
  else if (names_equal(variant, "nt")) read_as = "nt";
  else return kOk;
  std::string config;
  Status st = config_file_path(config);
  if (st != kOk) return st;
  char buf[1024];
  st = profile_get("BRIMAX_HOME", config.c_str(), "Brimax", buf, sizeof buf, read_as);
  if (st != kOk) return st;
  homes.emplace_back(buf);
  return kOk;
}

Status products_get(const std::string& home, const char* host_variant, const char* client,
                    std::vector<std::string>& products, std::string& message) {
  CallScope call;
  products.clear();
  OpenRegistry reg;
  Status st = registry_open(home, host_variant, client, reg);
  if (st != kOk) return fail_file(kCannotOpen, st, home, host_variant, client, message);
  while (Ref entry = registry::registry_record_read(reg.ctx, reg.reader, reg.origin)) {
    const char* name = script::text_chars(reg.ctx, registry::record_product(reg.ctx, entry));
    products.emplace_back(name ? name : "");
    registry::registry_record_release(reg.ctx, entry);
  }
  reg.close(false);
  return kOk;
}

Status product_version_get(const std::string& home, const char* host_variant, const char* client,
                           const std::string& product, std::string& version, std::string& message) {
  CallScope call;
  return field_get(home, host_variant, client, product, kNoVersion, version, message,
                   [](Context* ctx, Ref r, std::string& out) { return copy_text(ctx, registry::record_version(ctx, r), out); });
}

Status product_label_get(const std::string& home, const char* host_variant, const char* client,
                         const std::string& product, std::string& label, std::string& message) {
  CallScope call;
  return field_get(home, host_variant, client, product, kNoLabel, label, message, [](Context* ctx, Ref r, std::string& out) {
    return copy_text(ctx, registry::record_interface_label(ctx, r), out);
  });
}

Status products_describe(const std::string& home, const char* host_variant, const char* client,
                         const std::vector<std::string>& products, std::vector<ProductDescription>& descriptions,
                         std::string& message) {
  CallScope call;
  descriptions.assign(products.size(), ProductDescription{});
  if (products.empty()) return kOk;
  // Where each wanted name stands; the first record of a name gives its fields, as a look-up finds it.
  std::unordered_map<std::string_view, std::vector<std::size_t>, FoldedHash, FoldedEqual> wanted;
  for (std::size_t i = 0; i < products.size(); ++i) wanted[products[i]].push_back(i);
  const auto failed = [&](ProductDescription& d, ProductField field, int number, Status status, bool with_file) {
    d.failed = field;
    d.status = with_file ? fail_file(number, status, home, host_variant, client, d.message)
                         : fail(number, status, d.message);
    d.number = number;
    d.detail = api_state().last_detail;
  };
  OpenRegistry reg;
  Status st = registry_open(home, host_variant, client, reg);
  if (st != kOk) {
    for (ProductDescription& d : descriptions) failed(d, ProductField::kLabel, kNotFoundInFile, st, true);
    return fail_file(kNotFoundInFile, st, home, host_variant, client, message);
  }
  Context* ctx = reg.ctx;
  while (!wanted.empty()) {
    Ref entry = registry::registry_record_read(ctx, reg.reader, reg.origin);
    if (!entry) break;
    const char* name = script::text_chars(ctx, registry::record_product(ctx, entry));
    if (name != nullptr) {
      if (auto it = wanted.find(std::string_view(name)); it != wanted.end()) {
        ProductDescription found;
        const bool has_label = copy_text(ctx, registry::record_interface_label(ctx, entry), found.label);
        const bool has_version = copy_text(ctx, registry::record_version(ctx, entry), found.version);
        const Ref size = registry::record_size(ctx, entry);
        if (size) found.size = std::to_string(script::number_value(size));
        if (!has_label) failed(found, ProductField::kLabel, kNoLabel, kNotFound, false);
        else if (!has_version) failed(found, ProductField::kVersion, kNoVersion, kNotFound, false);
        else if (!size) failed(found, ProductField::kSize, kNoSize, kNotFound, false);
        for (std::size_t i : it->second) descriptions[i] = found;
        wanted.erase(it);
      }
    }
    registry::registry_record_release(ctx, entry);
  }
  reg.close(false);
  for (const auto& [name, places] : wanted)
    for (std::size_t i : places) failed(descriptions[i], ProductField::kLabel, kNotFoundInFile, kNotFound, true);
  return kOk;
}

Status product_size_get(const std::string& home, const char* host_variant, const char* client,
                        const std::string& product, std::string& size, std::string& message) {
  CallScope call;
  return field_get(home, host_variant, client, product, kNoSize, size, message, [](Context* ctx, Ref r, std::string& out) {
    Ref number = registry::record_size(ctx, r);
    if (!number) return false;
    out = std::to_string(script::number_value(number));
    return true;
  });
}

}  // namespace bmx::admin
