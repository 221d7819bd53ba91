/*
 * Holds the host's words in six languages and finds the set for a language code. table_of decides
 * whether a code is known, and its callers differ in what they do when it is not: the lookup and
 * the start-up choice fall back to Italian, while HostLanguage::set keeps the language it had. The
 * tables have static storage, so references to them stay valid for the whole run.
 */
#include "shell/host_texts.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace kv {
namespace {

// The strings fill HostTexts in the order of its fields. The fields share one type, so a swapped
// pair still compiles and shows up only as a wrong label. Italian has a constant of its own
// because it is both a table entry and the fallback.
constexpr HostTexts kItalian{
    "Salva file",
    "_Annulla",
    "_Salva",
    "_OK",
    "_Chiudi",
    "Informazioni su ",
    "_Copia",
    "_Incolla",
    "Seleziona _tutto",
    "Il collegamento {} appartiene a un altro utente di una cartella condivisa: l'esportazione non lo segue.",
    "{} appartiene a un altro utente di una cartella condivisa e non può essere sostituito.",
    "{} è una cartella: scegli un nome di file.",
    "Impossibile scrivere in {}.",
    "Impossibile salvare in {}: il nome della cartella non è un testo valido.",
};

constexpr std::array<std::pair<std::string_view, HostTexts>, 6> kTables{{
    {"it", kItalian},
    {"en",
     {
         "Save File",
         "_Cancel",
         "_Save",
         "_OK",
         "_Close",
         "About ",
         "_Copy",
         "_Paste",
         "Select _All",
         "The link {} belongs to another user of a shared folder: the export does not follow it.",
         "{} belongs to another user of a shared folder and cannot be replaced.",
         "{} is a folder: choose a file name.",
         "Cannot write in {}.",
         "Cannot save in {}: the folder's name is not valid text.",
     }},
    {"de",
     {
         "Datei speichern",
         "_Abbrechen",
         "_Speichern",
         "_OK",
         "_Schließen",
         "Über ",
         "_Kopieren",
         "_Einfügen",
         "_Alles auswählen",
         "Die Verknüpfung {} gehört einem anderen Benutzer eines gemeinsamen Ordners: Der Export folgt ihr nicht.",
         "{} gehört einem anderen Benutzer eines gemeinsamen Ordners und kann nicht ersetzt werden.",
         "{} ist ein Ordner: Wählen Sie einen Dateinamen.",
         "In {} kann nicht geschrieben werden.",
         "In {} kann nicht gespeichert werden: Der Ordnername ist kein gültiger Text.",
     }},
    {"fr",
     {
         "Enregistrer le fichier",
         "_Annuler",
         "_Enregistrer",
         "_OK",
         "_Fermer",
         "À propos de ",
         "_Copier",
         "C_oller",
         "_Tout sélectionner",
         "Le lien {} appartient à un autre utilisateur d'un dossier partagé : l'export ne le suit pas.",
         "{} appartient à un autre utilisateur d'un dossier partagé et ne peut pas être remplacé.",
         "{} est un dossier : choisissez un nom de fichier.",
         "Impossible d'écrire dans {}.",
         "Impossible d'enregistrer dans {} : le nom du dossier n'est pas un texte valide.",
     }},
    {"es",
     {
         "Guardar archivo",
         "_Cancelar",
         "_Guardar",
         "_Aceptar",
         "_Cerrar",
         "Acerca de ",
         "_Copiar",
         "_Pegar",
         "Seleccionar _todo",
         "El enlace {} pertenece a otro usuario de una carpeta compartida: la exportación no lo sigue.",
         "{} pertenece a otro usuario de una carpeta compartida y no se puede reemplazar.",
         "{} es una carpeta: elige un nombre de archivo.",
         "No se puede escribir en {}.",
         "No se puede guardar en {}: el nombre de la carpeta no es un texto válido.",
     }},
    {"zh",
     {
         "保存文件",
         "取消(_C)",
         "保存(_S)",
         "确定(_O)",
         "关闭(_C)",
         "关于 ",
         "复制(_C)",
         "粘贴(_P)",
         "全选(_A)",
         "链接 {} 属于共享文件夹的另一位用户：导出不会跟随它。",
         "{} 属于共享文件夹的另一位用户，无法替换。",
         "{} 是一个文件夹：请选择文件名。",
         "无法写入 {}。",
         "无法保存到 {}：文件夹名称不是有效文本。",
     }},
}};

// Matches exactly, including case; null for an unknown code.
const HostTexts* table_of(std::string_view code) {
  for (const auto& [name, texts] : kTables) {
    if (name == code) return &texts;
  }
  return nullptr;
}

}  // namespace

const HostTexts& host_texts_for(std::string_view language) {
  const HostTexts* texts = table_of(language);
  return texts ? *texts : kItalian;
}

// Looks at the first language alone: "en-US" is cut to "en" and found, while the list "pt-BR",
// "en" gives "pt", which has no table, and so "it" rather than "en".
std::string host_language_from_locales(const std::vector<std::string>& web_languages) {
  if (web_languages.empty()) return "it";
  std::string code = web_languages.front().substr(0, 2);
  // std::tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return table_of(code) ? code : "it";
}

// The code must be the bare table key: "de" is taken, "de-AT" or "DE" leaves the current language
// in place.
void HostLanguage::set(std::string_view code) {
  if (table_of(code)) code_ = std::string(code);
}

}  // namespace kv
