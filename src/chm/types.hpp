#pragma once
// The data of one CHM run, in the order it comes into being: the options the
// run reads, the unpacked files, the table of contents, the converted pages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/content.hpp"
#include "docset/types.hpp"
#include "platform/temp_dir.hpp"

namespace vellumry::chm {

// What a CHM run reads from the command line.
struct ChmOptions {
  std::optional<std::string> output;  // a file, or with `split` a directory
  bool heading_links = true;          // the heading-links mode of the run
  bool html_anchors_hidden = false;
  bool gfm = true;
  std::uint64_t wrap = 0;
  bool download_images = false;
  std::optional<std::filesystem::path> images_dir;
  bool random_image_names = false;
  bool split = false;
  bool toc = true;
  std::uint8_t heading_offset = 2;
  // What the unpacked files may take; absent: the extractor's default limits.
  std::optional<std::uint64_t> max_unpacked;
  std::optional<std::filesystem::path> report;  // the JSON report's file
  content::Options content;  // what of each page is converted
  bool front_matter = false;
};

// One extracted file.
struct ChmFile {
  // "/" and the path below the extraction directory, forward slashes, the
  // archive's letter case: /html/Intro.htm
  std::string relative_path;
  std::filesystem::path path;  // absolute, inside the extraction directory
};

// The unpacked help file. Owns the extraction directory: dropping it removes
// the directory with everything in it.
struct ExtractedChm {
  platform::TempDirectory directory;
  std::vector<ChmFile> html_files;  // walk order
  std::vector<ChmFile> images;      // walk order
  std::optional<std::filesystem::path> hhc;
};

// The table of contents, the converted pages and where links lead are the
// document set's: the help file is one reader of a set.
using docset::AnchorMaps;
using docset::TocEntry;
using ChmPage = docset::Page;

}  // namespace vellumry::chm
