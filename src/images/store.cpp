// Naming and storing one image: download or copy into the images directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include "images/images.hpp"
#include "images/internal.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_characters(size_t count) {
  // Seeded once per thread from the operating system's random source.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out += kAlphabet[pick(generator)];
  return out;
}

// The final component of a '/'-separated path: trailing separators and "."
// components do not count; empty when there is none or it is "..".
std::string_view final_component(std::string_view path) {
  for (;;) {
    if (path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path == "." || path.ends_with("/.")) {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == ".." ? std::string_view() : last;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The content of a regular file. Devices and pipes are refused: reading
// one could block or never end.
Result<std::string> read_regular_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(system_message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(system_message(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? system_message(EISDIR) : "not a regular file");
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      data.append(buffer.data(), static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      return fail(system_message(err));
    }
  }
  ::close(fd);
  return data;
}

}  // namespace

std::string shown_url(std::string_view text) {
  // A network-path reference ("//user:password@host/...") carries credentials
  // just as well; it is masked as if it had a scheme.
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  std::string_view rest = text.substr(start);
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    std::string masked = net::mask_url_password("http:" + std::string(rest));
    return std::string(text.substr(0, start)) + masked.substr(5);
  }
  return net::mask_url_password(text);
}

std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }

std::string random_file_name(std::string_view extension_from) {
  std::string_view name = final_component(extension_from);
  std::string_view extension = "png";
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && text::is_valid_utf8(name.substr(dot + 1)))
    extension = name.substr(dot + 1);
  std::string out = random_characters(8);
  out += '.';
  out += extension;
  return out;
}

std::string choose_file_name(std::string_view location, const std::set<std::string>& used_names, bool random_names) {
  if (random_names) return random_file_name(location);
  std::string candidate;
  if (auto url = url::Url::parse(location)) {
    std::vector<std::string> segments = url->path_segments();
    // A URL without a hierarchical path has no segment to name the file by.
    candidate = segments.empty() ? "image" : std::move(segments.back());
  } else {
    std::string_view last = final_component(location);
    candidate = last.empty() || !text::is_valid_utf8(last) ? "image" : std::string(last);
  }
  if (size_t query = candidate.find('?'); query != std::string::npos) candidate.resize(query);
  // The name is joined to the images directory: it must stay one component
  // there. URL segments and path components cannot break this; the check
  // keeps it so whatever the parsers return.
  if (candidate == "." || candidate == ".." || candidate.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    candidate = "image";
  if (used_names.contains(candidate)) return random_file_name(candidate);
  return candidate;
}

Result<void> write_replacing(const fs::path& destination, std::string_view bytes) {
  // An empty name leaves the directory itself as the destination, which
  // fails below as writing over a directory does.
  const fs::path target = destination.has_filename() ? destination : destination.parent_path();
  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // Written beside the target under a fresh name, then renamed over it: a
  // link or hard link already at the target is replaced, never written
  // through, and a failed write leaves the earlier file as it was.
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = directory / (".vellumry-" + random_characters(12) + ".part");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) return fail(system_message(errno));
  }
  auto written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = fail(system_message(errno));
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = fail(system_message(errno));
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Result<void> download_image(const std::string& url_text, const fs::path& destination) {
  auto response = net::http_get(url_text, kImageAccept);
  if (!response) {
    const net::HttpError& e = response.error();
    if (e.kind == net::HttpErrorKind::Status) return fail("HTTP request failed with status: " + e.detail);
    return fail(e.detail);
  }
  return write_replacing(destination, response->body);
}

Result<void> copy_image(const std::string& source, const fs::path& destination) {
  std::error_code error;
  if (!fs::exists(fs::path(source), error)) return fail("Source file does not exist: " + source);
  const std::string message = "Failed to copy " + source + " to " + path_text(destination);
  // Read whole before writing, so copying a file onto itself keeps it.
  auto bytes = read_regular_file(source);
  if (!bytes) return std::unexpected(Error(message, bytes.error()));
  if (auto written = write_replacing(destination, *bytes); !written)
    return std::unexpected(Error(message, written.error()));
  return {};
}

}  // namespace vellumry::images
