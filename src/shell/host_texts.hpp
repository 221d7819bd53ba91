#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The few words of the host's own dialogs and menu, in the six languages of
// the page; labels carry GTK mnemonics.
struct HostTexts {
  const char* save_title;
  const char* cancel;
  const char* save;
  const char* ok;
  const char* close;
  // Put in front of the product name: "About Kestravale".
  const char* about_prefix;
  const char* copy;
  const char* paste;
  const char* select_all;
  // Why an export was refused; "{}" stands for the path concerned.
  const char* export_link_of_other_user;
  const char* export_file_of_other_user;
  const char* export_is_folder;
  const char* export_cannot_write_in;
  const char* export_unusable_name;
};

// The texts of a language code of the page; Italian, the page's fallback, for
// any other code.
const HostTexts& host_texts_for(std::string_view language);

// The page's language before it has said so, chosen as the page chooses: the
// first web language of the system when the page offers it, else Italian.
std::string host_language_from_locales(const std::vector<std::string>& web_languages);

// The language the host's dialogs speak: the page's choice once it is known.
class HostLanguage {
 public:
  explicit HostLanguage(std::string code) : code_(std::move(code)) {}
  // Takes a language the page reports; anything but one of its six codes is ignored.
  void set(std::string_view code);
  const std::string& code() const { return code_; }
  const HostTexts& texts() const { return host_texts_for(code_); }

 private:
  std::string code_;
};

}  // namespace kv
