#include "dialog/dialog_texts.hpp"

#include <windows.h>

#include <array>
#include <cstddef>

namespace korvex::dialog {
namespace {

constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::metered_wait) + 1;
using Table = std::array<std::wstring_view, kTextCount>;

// In the order of Text.
constexpr Table kEnglish = {
    L"{app} update",
    L"A new version of {app} is available",
    L"{app} {new} is available. You have {running}.",
    L"Show notes",
    L"Hide notes",
    L"Install and restart",
    L"Remind me later",
    L"Skip this version",
    L"Downloading {app} {new}",
    L"{done} of {total} ({rate}/s)",
    L"Starting the download\u2026",
    L"{app} could not be updated",
    L"Details",
    L"Hide details",
    L"The update server could not be reached. Check the connection to the internet and try "
    L"again later.",
    L"This network wants you to sign in first. Sign in to the network in your browser, then try "
    L"again.",
    L"There is not enough room on the disk for the update, or the update's folder cannot be "
    L"written.",
    L"The update that the server offers is not a genuine release of {app}, so it was not "
    L"installed.",
    L"The update could not be completed. Try again later.",
    L"{app} {new} is ready to install",
    L"{app} restarts to finish the update. Save your work first.",
    L"Restart now",
    L"When I close {app}",
    L"This connection may cost money",
    L"The update is {size}. Download it over this metered connection?",
    L"Download now",
    L"Wait for another network",
};

// A second language, to show how one is added: a table in the order of Text; an empty
// entry falls back to English.
constexpr Table kGerman = {
    L"{app}-Aktualisierung",
    L"Eine neue Version von {app} ist verf\u00fcgbar",
    L"{app} {new} ist verf\u00fcgbar. Sie haben {running}.",
    L"Hinweise zeigen",
    L"Hinweise ausblenden",
    L"Installieren und neu starten",
    L"Sp\u00e4ter erinnern",
    L"Diese Version \u00fcberspringen",
    L"{app} {new} wird heruntergeladen",
    L"{done} von {total} ({rate}/s)",
    L"Der Download beginnt\u2026",
    L"{app} konnte nicht aktualisiert werden",
    L"Details",
    L"Details ausblenden",
    L"Der Update-Server ist nicht erreichbar. Pr\u00fcfen Sie die Internetverbindung und "
    L"versuchen Sie es sp\u00e4ter noch einmal.",
    L"Dieses Netzwerk verlangt zuerst eine Anmeldung. Melden Sie sich im Browser beim Netzwerk "
    L"an und versuchen Sie es dann noch einmal.",
    L"Auf dem Datentr\u00e4ger ist nicht genug Platz f\u00fcr das Update, oder sein Ordner ist "
    L"nicht beschreibbar.",
    L"Das angebotene Update ist keine echte Version von {app} und wurde nicht installiert.",
    L"Das Update konnte nicht abgeschlossen werden. Versuchen Sie es sp\u00e4ter noch einmal.",
    L"{app} {new} ist bereit zur Installation",
    L"{app} startet neu, um das Update abzuschlie\u00dfen. Speichern Sie vorher Ihre Arbeit.",
    L"Jetzt neu starten",
    L"Wenn ich {app} schlie\u00dfe",
    L"Diese Verbindung kann Kosten verursachen",
    L"Das Update ist {size} gro\u00df. \u00dcber diese getaktete Verbindung herunterladen?",
    L"Jetzt herunterladen",
    L"Auf ein anderes Netzwerk warten",
};

}  // namespace

Language resolve(Language language) {
  if (language != Language::user_default) return language;
  switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_GERMAN: return Language::german;
    default: return Language::english;
  }
}

std::wstring_view text(Language language, Text id) {
  const auto index = static_cast<std::size_t>(id);
  if (resolve(language) == Language::german && !kGerman[index].empty()) return kGerman[index];
  return kEnglish[index];
}

std::wstring fill(std::wstring_view pattern,
                  std::initializer_list<std::pair<std::wstring_view, std::wstring_view>> fields) {
  std::wstring result;
  std::size_t at = 0;
  while (at < pattern.size()) {
    bool replaced = false;
    if (pattern[at] == L'{') {
      for (const auto& [name, value] : fields) {
        if (pattern.compare(at + 1, name.size(), name) == 0 &&
            at + 1 + name.size() < pattern.size() && pattern[at + 1 + name.size()] == L'}') {
          result += value;
          at += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += pattern[at++];
  }
  return result;
}

}  // namespace korvex::dialog
