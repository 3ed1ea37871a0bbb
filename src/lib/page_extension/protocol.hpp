#pragma once

// What the shell and its page extension (the module the web process loads, built from this
// folder) agree on. A large bridge result is kept by the shell under a one-use token; the
// page's bridge hands the token to the function the extension put into our page, the
// extension asks the shell for the token's text with one user message, and the page gets the
// value parsed in the web process. A large call goes the other way: the extension hands its
// text to the shell in a memory file.

#include <fcntl.h>

#include <string_view>

namespace vorna::shell {

// The page-world function (token, resolve, reject). ui/shell/shellGlobals.ts names it too.
inline constexpr std::string_view take_reply_global = "__VORNA_TAKE_REPLY__";
// The extension's message to the web view; its parameter is the token (a string). The reply
// carries one sealed memory file holding the result's JSON text in ASCII (characters beyond
// it as \u escapes) and a closing NUL, or no file when the token is unknown, used or expired.
inline constexpr std::string_view take_reply_message = "vorna.take-reply";
// The seals that file carries (and the extension insists on): it cannot be written, grown or
// shrunk while the web process reads it in place.
inline constexpr int reply_file_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// The page-world function (text, resolve, reject) that sends one bridge message outside the
// script message: the bridge uses it for a large one (a large argument), so that the shell's
// process never holds it as a script string. ui/shell/shellGlobals.ts names it too.
inline constexpr std::string_view send_call_global = "__VORNA_SEND_CALL__";
// The extension's message to the web view carrying such a call: no parameter, one memory file
// sealed as a reply's file is, holding the message's JSON text in UTF-8 (no NUL). The reply's
// parameter is the envelope's bytes (a byte array); a reply without one rejects.
inline constexpr std::string_view send_call_message = "vorna.send-call";
// Where the program looks for the module: this folder under its resource folder (the
// executable's folder in a build tree, `lib/vorna` of an installed one).
inline constexpr std::string_view page_extension_folder = "web-extension";

}  // namespace vorna::shell
