// messages_open and the other operations on a message context.
#include "messages/message_context.hpp"

#include <cstring>
#include <new>

#include "messages/message_box.hpp"
#include "platform/fault.hpp"
#include "platform/host.hpp"

namespace bmx {
namespace {

constexpr const char* kProduct = "BMXINST";
constexpr const char* kFacility = "bxn";
constexpr const char* kAmerican = "AMERICAN_AMERICA.US7ASCII";

Status fail(const char* failure, Status status) {
  message_box_startup_failure(failure);
  return status;
}

// Allocates the cache area; false when memory (or the test hook's limit) says no.
bool allocate_cache(std::vector<unsigned char>& cache, std::size_t size) {
  // A limit of 0 means no limit; any other value refuses larger sizes before memory is touched.
  std::size_t limit = fault_alloc_limit();
  if (limit != 0 && size > limit) return false;
  try {
    cache.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> message_data_dirs() { return host_data_dirs(); }

Status messages_open(MessageContext* context, const LanguageEnvironment* environment) {
  if (context == nullptr) return fail("Allocation of LMS state structure failed!", kFailure);
  // Closing first means that a failed open leaves the context closed instead of answering from the
  // earlier file.
  messages_close(*context);
  MessageContext& ctx = *context;

  LanguageEnvironment env;
  if (environment != nullptr) {
    env = *environment;
  } else if (language_environment(env) != kOk && environment_from_text(kAmerican, std::strlen(kAmerican), env) != kOk) {
    return fail("Language ID Acquisition Failure", kFailure);
  }
  ctx.environment = env;

  try {
    ctx.handle = std::make_unique<MessageHandle>();
  } catch (const std::bad_alloc&) {
    return fail("Allocation of LMS state handle failed!", kFailure);
  }
  MessageHandle& h = *ctx.handle;
  std::uint32_t cache_size = 0;
  // In order: the current directory, "..\dbs", the translated places (no
  // directory), then the program's data directories.
  const std::vector<std::string> data_dirs = message_data_dirs();
  std::vector<const char*> places = {".", "..\\dbs", nullptr};
  // The pointers refer to the strings in data_dirs, which must stay alive and unchanged until the
  // search loop ends.
  for (const std::string& dir : data_dirs) places.push_back(dir.c_str());
  for (const char* dir : places) {
    // Each try reuses the one handle and rewrites cache_size, so after the break both describe the
    // file that was found.
    message_handle_open(h, dir, kProduct, kFacility, env, nullptr, cache_size);
    if (h.status == kMessageFound) break;
  }
  if (h.status != kMessageFound) {
    messages_close(ctx);
    return fail("Allocation of LMS state handle failed!", kNoSuchFile);
  }

  ctx.open = true;
  if (!allocate_cache(ctx.cache, cache_size)) {
    messages_close(ctx);
    return fail("Allocation of LMS state cache failed!", kFailure);
  }
  // The handle keeps a pointer into ctx.cache, so the vector must not be resized while the handle
  // is open. With 3 data blocks the area is 3 x 524 + 26 = 1598 bytes.
  message_cache_attach(h, ctx.cache.data(), ctx.cache.size(), true);
  return kOk;
}

void messages_close(MessageContext& context) {
  // The handle goes before the cache because its nodes lie in that area. A context that was never
  // opened has no handle and passes through unharmed, so the failure exits of messages_open can
  // call this at any stage.
  if (context.handle) message_handle_close(*context.handle);
  context.handle.reset();
  context.cache.clear();
  // clear() alone would keep the capacity; this asks for the memory to be given back.
  context.cache.shrink_to_fit();
  context.environment.reset();
  context.open = false;
}

const char* message_text(MessageContext& context, int number, std::size_t& length) {
  length = 0;
  if (!context.open || !context.handle) return nullptr;
  // A number the file lacks still yields a fallback text, so nullptr from this function means only
  // a closed context.
  const char* text = message_lookup(*context.handle, number);
  length = std::strlen(text);
  return text;
}

Status message_copy(MessageContext& context, int number, std::string& text) {
  std::size_t length = 0;
  const char* found = message_text(context, number, length);
  if (found == nullptr) return kFailure;
  // The copy is the caller's own and survives the next lookup, which overwrites the handle's
  // buffer.
  text.assign(found, length);
  return kOk;
}

}  // namespace bmx
