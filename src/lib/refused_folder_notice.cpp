#include "lib/refused_folder_notice.hpp"

#include <array>
#include <string_view>

namespace vorna::shell {

namespace {

struct NoticeText {
  std::string_view language;
  std::string_view before_folder;
  std::string_view after_folder;
};

constexpr std::array<NoticeText, 2> notice_texts{{
    {"en", "The data folder ",
     " belongs to another user, so Vorna does not use it. Nothing you change in this run will be saved."},
    {"ru", "Папка данных ",
     " принадлежит другому пользователю, поэтому Vorna её не использует. Изменения, сделанные в этом запуске, "
     "не будут сохранены."},
}};

}  // namespace

std::string notice_language(const model::EnvironmentLookup& environment) {
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = environment(name);
    if (!value || value->empty()) continue;
    return value->starts_with("ru") ? "ru" : "en";
  }
  return "en";
}

std::string refused_folder_notice(const std::string& language, const std::filesystem::path& folder) {
  const NoticeText* text = &notice_texts[0];
  for (const auto& candidate : notice_texts) {
    if (candidate.language == language) text = &candidate;
  }
  return std::string(text->before_folder) + folder.string() + std::string(text->after_folder);
}

}  // namespace vorna::shell
