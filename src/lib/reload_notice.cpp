#include "lib/reload_notice.hpp"

#include <array>

namespace vorna::shell {
namespace {

struct NoticeText {
  std::string_view language;
  std::string_view message;
  std::string_view button;
};

constexpr std::array<NoticeText, 2> notice_texts{{
    {"en",
     "The window's page stopped working several times in a row, so it was not loaded again. Vorna keeps "
     "running: the connection and the system proxy are as they were.",
     "Load the page again"},
    {"ru",
     "Страница окна несколько раз подряд перестала работать, поэтому она больше не загружалась. Vorna "
     "продолжает работать: подключение и системный прокси остались как были.",
     "Загрузить страницу снова"},
}};

// Dark like the interface's default look; the button's focus ring is always drawn.
constexpr std::string_view style =
    "html,body{height:100%;margin:0}"
    "body{display:flex;align-items:center;justify-content:center;background:#0f0f14;color:#e8e8f0;"
    "font:15px/1.5 system-ui,sans-serif}"
    ".reload-notice{max-width:440px;padding:24px;text-align:center}"
    ".reload-notice button{margin-top:16px;padding:10px 20px;border:0;border-radius:8px;background:#7c5cff;"
    "color:#fff;font:inherit;cursor:pointer}"
    ".reload-notice button:focus{outline:2px solid #fff;outline-offset:3px}";

}  // namespace

std::string reload_notice_page(std::string_view language, std::string_view page) {
  const NoticeText* text = &notice_texts[0];
  for (const NoticeText& candidate : notice_texts)
    if (candidate.language == language) text = &candidate;
  std::string html;
  html += "<!DOCTYPE html><html lang=\"";
  html += text->language;
  html += "\"><head><meta charset=\"utf-8\"><title>Vorna</title><style>";
  html += style;
  html += "</style></head><body><main class=\"reload-notice\"><p>";
  html += text->message;
  html += "</p><form method=\"get\" action=\"";
  html += page;
  html += "\"><button type=\"submit\" autofocus>";
  html += text->button;
  html += "</button></form></main></body></html>";
  return html;
}

}  // namespace vorna::shell
