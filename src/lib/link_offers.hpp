#pragma once

// The subscriptions that import links offer, kept by the shell for the whole run: the page
// shows what waits and answers each offer once, however often it is loaded again. Any web
// page can start the program with a link, so what waits is bounded and each address is
// offered once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::shell {

struct LinkOffer {
  enum class Kind { offer, no_address, read_apart };
  std::uint32_t id = 0;
  Kind kind = Kind::offer;
  std::string url;    // an offer: the address as it is fetched (the HTTP client's reading)
  std::string host;   // the host as it is looked up, with the port when not the scheme's
  std::string name;   // the host alone: the subscription's name unless the provider sends one
  std::string error;  // a refusal: why the link cannot be added
};

enum class LinkTaken { offered, refused, known, not_import, full };

class LinkOffers {
 public:
  // How many offers and refusals wait for the page at most.
  static constexpr std::size_t max_waiting = 5;

  // One link text as it reached the shell. Only "vorna://import/" (any case) followed by a
  // percent-encoded address counts; an address that was offered (or refused) in this run, and
  // any link while `max_waiting` wait, is not taken again.
  LinkTaken take(std::string_view link);

  // What waits, oldest first: {"id", "url", "host", "name"} for an offer, {"id", "refused"
  // ("no_address" or "read_apart"), "error"} for a refusal.
  nlohmann::json waiting() const;

  // The page's answer: the entry leaves the list for good. The address to add when the
  // answer is "add" to a waiting offer; nothing otherwise (an old page's second answer).
  std::optional<std::string> answer(std::uint32_t id, bool add);

 private:
  std::vector<LinkOffer> waiting_;
  std::set<std::string, std::less<>> known_;  // addresses waiting or answered
  std::uint32_t next_id_ = 1;
};

// The address an import link carries, percent-decoded; nothing for any other text, an empty
// address, a line break, a malformed escape or bytes that are not UTF-8.
std::optional<std::string> import_link_address(std::string_view link);

}  // namespace vorna::shell
