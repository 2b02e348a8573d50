// libcurl on demand: the program is not linked against libcurl, whose tree of
// some forty libraries would cost every run its loading time. These
// definitions stand in for the libcurl functions the HTTP client calls; the
// first of them loads the library and each forwards to it. When the library
// cannot be loaded, curl_global_init fails and every error text names the
// cause, so the client reports it as its set-up failure.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

#ifndef VELLUMRY_CURL_SONAME
// Forwards libcurl calls through a table of function pointers that is filled once at run time. One
// macro list yields both the table's members and the symbol lookups, so the two cannot drift
// apart. Every wrapper fetches the shared table and tests its loaded flag before using a pointer;
// otherwise it returns a failure value of its own kind, or does nothing where there is nothing to
// return. A build may define another library name beforehand.
#define VELLUMRY_CURL_SONAME "libcurl.so.4"
#endif

namespace {

// A further libcurl function needs an entry here and a wrapper below; without the entry, Library
// has no member for the wrapper to call.
#define VELLUMRY_CURL_FUNCTIONS(X)                                                                                 \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_cleanup)            \
  X(curl_easy_strerror) X(curl_free) X(curl_multi_init) X(curl_multi_add_handle) X(curl_multi_remove_handle)     \
  X(curl_multi_cleanup) X(curl_multi_info_read) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_strerror)  \
  X(curl_slist_append) X(curl_slist_free_all) X(curl_url) X(curl_url_cleanup) X(curl_url_dup) X(curl_url_get)    \
  X(curl_url_set) X(curl_url_strerror)

// The pointers may be used only when loaded is true: after a failed lookup some are set and others
// null.
struct Library {
  bool loaded = false;
  std::string error;  // why it is not loaded
// The type comes from the declaration in curl.h, variadic functions included. The leading :: names
// the global function rather than the member of the same name.
#define VELLUMRY_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  VELLUMRY_CURL_FUNCTIONS(VELLUMRY_CURL_MEMBER)
#undef VELLUMRY_CURL_MEMBER
};

Library load() {
  Library lib;
  // RTLD_NOW makes unresolved functions fail here, where the failure can be reported, instead of
  // at a later call. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded
  // afterwards.
  void* handle = dlopen(VELLUMRY_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    lib.error = std::string("cannot load the HTTP library (") + (why ? why : VELLUMRY_CURL_SONAME) + ")";
    return lib;
  }
  // The handle stays open for the rest of the process, as a linked library would.
#define VELLUMRY_CURL_RESOLVE(name)                                                                    \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));                              \
  if (lib.name == nullptr && lib.error.empty())                                                       \
    lib.error = "cannot load the HTTP library (" VELLUMRY_CURL_SONAME " lacks " #name ")";
  // Looking up through the handle finds libcurl's functions and not the wrappers of the same names
  // in this file. Only the first missing name is recorded, and one is enough to leave loaded
  // false.
  VELLUMRY_CURL_FUNCTIONS(VELLUMRY_CURL_RESOLVE)
#undef VELLUMRY_CURL_RESOLVE
  lib.loaded = lib.error.empty();
  return lib;
}

// Loaded once, on the first call from any thread.
const Library& library() {
  // Threads that arrive during the load wait for it. A failed load is kept as well and not tried
  // again.
  static const Library lib = load();
  return lib;
}

}  // namespace

// This and the following definitions take their C linkage from the declarations in curl.h, so
// their signatures have to match those.
CURLcode curl_global_init(long flags) {
  const Library& l = library();
  return l.loaded ? l.curl_global_init(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Library& l = library();
  // Without the library the code is ignored and the load error returned. The pointer stays valid
  // because the table is static and does not change.
  return l.loaded ? l.curl_easy_strerror(code) : l.error.c_str();
}

const char* curl_multi_strerror(CURLMcode code) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_strerror(code) : l.error.c_str();
}

const char* curl_url_strerror(CURLUcode code) {
  const Library& l = library();
  return l.loaded ? l.curl_url_strerror(code) : l.error.c_str();
}

CURL* curl_easy_init() {
  const Library& l = library();
  return l.loaded ? l.curl_easy_init() : nullptr;
}

// The option number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const Library& l = library();
  // Returns before va_start, so no va_end is owed.
  if (!l.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  // A variadic argument must be read with the type it was passed as. curl numbers its options in
  // bands of 10000 per type, tested here in rising order: CURLOPT_NOSIGNAL (99) reads a long,
  // CURLOPT_PROXY (10004) an object pointer, CURLOPT_WRITEFUNCTION (20011) a function pointer.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = l.curl_easy_setopt(curl, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    result = l.curl_easy_setopt(curl, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    result = l.curl_easy_setopt(curl, option, va_arg(args, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    result = l.curl_easy_setopt(curl, option, va_arg(args, curl_off_t));
  else
    result = l.curl_easy_setopt(curl, option, va_arg(args, void*));
  va_end(args);
  return result;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const Library& l = library();
  // Leaves the caller's variable unwritten, so it should hold a usable value beforehand, as the
  // status in on_header does with 0.
  if (!l.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = l.curl_easy_getinfo(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}

void curl_easy_cleanup(CURL* curl) {
  // Without the library curl_easy_init gave out only null, so there is nothing to release.
  if (const Library& l = library(); l.loaded) l.curl_easy_cleanup(curl);
}

void curl_free(void* p) {
  if (const Library& l = library(); l.loaded) l.curl_free(p);
}

CURLM* curl_multi_init() {
  const Library& l = library();
  return l.loaded ? l.curl_multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
  const Library& l = library();
  // Null also means an empty queue, so a loop that reads messages simply ends; msgs_in_queue is
  // then not written.
  return l.loaded ? l.curl_multi_info_read(multi, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running_handles) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_perform(multi, running_handles) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret) {
  const Library& l = library();
  return l.loaded ? l.curl_multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  const Library& l = library();
  // As with libcurl itself, null means failure and the old list still belongs to the caller;
  // append_header relies on this.
  return l.loaded ? l.curl_slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Library& l = library(); l.loaded) l.curl_slist_free_all(list);
}

CURLU* curl_url() {
  const Library& l = library();
  return l.loaded ? l.curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const Library& l = library(); l.loaded) l.curl_url_cleanup(handle);
}

CURLU* curl_url_dup(CURLU* in) {
  const Library& l = library();
  return l.loaded ? l.curl_url_dup(in) : nullptr;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const Library& l = library();
  // On this failure *part is not written. url_part starts from a null pointer and checks the code
  // first, so it frees nothing.
  return l.loaded ? l.curl_url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const Library& l = library();
  return l.loaded ? l.curl_url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}
